// The semantic path: its retries in order, the first-turn cut, the model
// turn's outcomes and the labels of a clarifying question.
#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "orchestrator/clarify.hpp"

namespace quorvane_ask::testing::answering {
namespace {

using Semantic = AnswerFixture;

// A completed exchange; passing it as history turns the question into a follow-up, which switches
// off the first-turn cut and the clarifying question.
const std::vector<ChatMessage> kEarlier = {{"anything about the house?", Role::User},
                                           {"Nothing yet.", Role::Assistant}};

// The first search finds nothing, so the spelling step gets its chance. A suggestion counts as a
// correction only if it differs from the question by more than letter case; otherwise no retry
// runs and corrected_query stays unset.
TEST_F(Semantic, AMisspeltQuestionRetriesWithTheCorrection) {
    const struct {
        const char* question;
        const char* suggestion;
        bool retried;
    } cases[] = {
        {"when is the dentsit?", "when is the dentist?", true},
        {"when is the Dentist?", "when is the dentist?", false},  // letter case only
        {"when is the dentist?", "when is the dentist?", false},
    };
    for (const auto& c : cases) {
        searched.clear();
        model.calls.clear();
        // The first argument is what the opening search returns; the map gives results by query
        // text, so only a search for the suggestion finds the dentist note.
        script_search(Retrieval{}, {{c.suggestion, found({stored[0]}, 1)}});
        steps.suggest = [&c](std::string_view, const search::spell::Vocabulary&) {
            return std::optional<std::string>(c.suggestion);
        };
        model.replies = {citing_first("Your note says: dentist appointment on Friday.")};
        const auto answer = ask(c.question);
        ASSERT_TRUE(answer) << answer.error().to_string();
        // searched holds the later queries, not the opening search. That is why the third case,
        // whose suggestion equals the question, can still expect no match here.
        EXPECT_EQ(!searched.empty() && searched[0] == c.suggestion, c.retried) << c.question;
        EXPECT_EQ(answer->corrected_query.has_value(), c.retried) << c.question;
        if (c.retried) {
            EXPECT_EQ(*answer->corrected_query, c.suggestion);
            ASSERT_EQ(model.calls.size(), 1u);
            // The answer turn must be asked with the corrected wording, not only searched with it.
            EXPECT_NE(model.prompt_of(0).find(c.suggestion), std::string::npos);
        }
    }
}

// When even the best score lies under the floor of -2.5 less 4.0, a first turn is refused without
// spending a model call. With history the same weak notes still go to the model, since the
// question may lean on earlier turns.
TEST_F(Semantic, AFirstTurnFarBelowTheFloorAsksNoModelButTheSecondTurnDoes) {
    std::vector<Entry> weak;
    std::vector<float> scores;
    for (int n = 1; n <= 6; ++n) {
        weak.push_back(note(n, "weak candidate " + std::to_string(n)));
        // Scores rise with n, from -6.59 to -6.54, so the best candidate is the last one and the
        // cut has to look at the maximum, not at the first score.
        scores.push_back(-6.6f + 0.01f * static_cast<float>(n));  // best -6.54 < -2.5 - 4.0
    }
    script_search(found(weak, 0, scores));
    const auto first = ask("when is the boat service?");
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->refusal, RefusalKind::NotFound);
    // Six candidates are trimmed to four, kept in retrieval order: weak[0] leads although its
    // score is the lowest.
    ASSERT_EQ(first->closest.size(), 4u);
    EXPECT_EQ(first->closest[0].id, weak[0].id);
    EXPECT_TRUE(model.calls.empty());

    model.replies = {kNothingFound};
    const auto second = ask("when is the boat service?", kEarlier);
    ASSERT_TRUE(second);
    EXPECT_EQ(model.calls.size(), 1u);

    // Just above the cut the first turn asks as well.
    model.calls.clear();
    // -6.49 is above the cut at -6.5, so this first turn reaches the model although the notes are
    // still far below the floor.
    scores.assign(6, -6.49f);
    script_search(found(weak, 0, scores));
    model.replies = {kNothingFound};
    ASSERT_TRUE(ask("when is the boat service?"));
    EXPECT_EQ(model.calls.size(), 1u);
}

// A failed model call while rephrasing means the search was never completed as planned. A later
// "nothing found" would then claim too much, so the answer reports the unavailable model and
// offers the closest notes instead of a refusal.
TEST_F(Semantic, AModelFailureDuringThePhrasingsOutranksALaterRefusal) {
    script_search(found({stored[1], stored[2]}, 0));
    // This step spends the first scripted reply. Had the call succeeded, its phrasing would show
    // up in searched, so the empty searched below proves the failure branch ran.
    steps.probes = [](std::string_view, LlmClient& client, const LlmRequestMeta& meta) {
        if (!client.complete({{"rephrase", Role::User}}, LlmMode::Fanout, meta))
            return std::vector<std::string>{};
        return std::vector<std::string>{"never searched"};
    };
    // Replies are consumed in order: the 500 goes to the rephrasing call, and the refusal is left
    // for the answer turn.
    model.replies = {LlmError::http(500), kNothingFound};
    const auto answer = ask("what colour is the boat?");
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_EQ(answer->notice, Notice::ModelUnavailable);
    EXPECT_FALSE(answer->refusal);
    ASSERT_EQ(answer->closest.size(), 2u);
    EXPECT_TRUE(searched.empty());
}

// A missing model and a 401 both lead to needs_auth, a 500 becomes a notice, and a refusal in the
// reply stays a refusal. These are all successful results, and each one still carries all three
// retrieved notes, including the one outside the confident two.
TEST_F(Semantic, ModelTurnOutcomes) {
    const struct {
        const char* name;
        Reply reply;
        bool model_present;
        std::optional<RefusalKind> refusal;
        bool needs_auth;
        std::optional<Notice> notice;
        std::size_t closest;
    } cases[] = {
        {"signed out without a model", std::string(), false, std::nullopt, true, std::nullopt, 3},
        {"401", LlmError::http(401), true, std::nullopt, true, std::nullopt, 3},
        {"server error", LlmError::http(500), true, std::nullopt, false, Notice::ModelUnavailable,
         3},
        {"refusal", kNothingFound, true, RefusalKind::NotFound, false, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        script_search(found(stored, 2, {6.0f, 5.0f, -1.0f}));
        model.replies = {c.reply};
        AskSettings s = settings();
        if (!c.model_present) {
            s.model = nullptr;
            s.has_model = false;
        }
        // Called directly because ask would not use the settings changed just above.
        const auto answer = orchestrator::pinned_ask_with(steps, s, "what about the roof?", {}, {},
                                                          {}, std::nullopt);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->refusal, c.refusal) << c.name;
        EXPECT_EQ(answer->needs_auth, c.needs_auth) << c.name;
        EXPECT_EQ(answer->notice, c.notice) << c.name;
        EXPECT_EQ(answer->closest.size(), c.closest) << c.name;
    }
}

// Unlike the HTTP failures, which become answers with a notice or needs_auth, a failure to reach
// the model at all is returned as an error so the caller can tell the two apart.
TEST_F(Semantic, ATransportFailureOfTheAnswerTurnIsAnError) {
    script_search(found({stored[0]}, 1));
    model.replies = {LlmError::transport("socket")};
    const auto answer = ask("when is the dentist?");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(std::get<LlmError>(answer.error().cause).is<LlmError::Transport>());
}

// A broken database must surface as an error wherever it strikes. If a later search swallowed it,
// the user would be told that the notebook holds nothing on the subject.
TEST_F(Semantic, AStorageFailureOfAnySearchIsNeverNothingFound) {
    const auto storage_error = []() -> AskResult<Retrieval> {
        return quorvane_support::fail(AskError{quorvane_storage::StorageError{
            quorvane_storage::SqliteFailure{11, "database disk image is malformed"}}});
    };
    struct Case {
        const char* name;
        std::function<void(orchestrator::Steps&)> inject;
    };
    const Case cases[] = {
        {"first search",
         [&](orchestrator::Steps& s) {
             // The semantic step returns SemanticRetrieval and the search step Reranked, so each
             // lambda takes only the error out of storage_error and wraps it for its own result
             // type.
             s.semantic = [&](const AskSettings&, std::string_view, const std::vector<ChatMessage>&,
                              AskLanguage, const std::optional<std::string>&,
                              const orchestrator::OptionalTopic&,
                              bool) -> AskResult<orchestrator::SemanticRetrieval> {
                 return quorvane_support::fail(storage_error().error());
             };
         }},
        {"rewritten query",
         [&](orchestrator::Steps& s) {
             // Supplying a rewritten query and no plan forces a second search for "boat", which is
             // where the failure is injected.
             s.understand = [](const AskSettings&, std::string_view, LlmClient&,
                               const LlmRequestMeta&) {
                 return orchestrator::IntentReading{{}, "boat", std::nullopt};
             };
             s.search = [&](const AskSettings&,
                            std::string_view) -> AskResult<orchestrator::Reranked> {
                 return quorvane_support::fail(storage_error().error());
             };
         }},
    };
    for (const auto& c : cases) {
        // Steps are rebuilt for each case; otherwise the failing first search of one case would
        // hide the failure injected by the next.
        steps = quiet_model_readings(orchestrator::pipeline_steps());
        c.inject(steps);
        const auto answer = ask("what about the boat?");
        ASSERT_FALSE(answer) << c.name;
        EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(answer.error().cause))
            << c.name;
    }
}

// With nothing found, the model may read the question as a plan. The pipeline then runs that plan
// through the execute step, and the answer must carry the plan's route, not the semantic one.
TEST_F(Semantic, TheModelsReadingAsAPlanIsAnsweredOnThatPlansRoute) {
    script_search(Retrieval{});
    steps.understand = [](const AskSettings&, std::string_view, LlmClient&, const LlmRequestMeta&) {
        return orchestrator::IntentReading{
            {}, std::nullopt, planner::AskPlan{planner::plan::Due{}}};
    };
    steps.execute = [this](const AskSettings&, const planner::AskPlan& plan, std::string_view,
                           AskLanguage, const std::optional<std::string>&,
                           const std::vector<std::string>&,
                           const orchestrator::OptionalTopic&) -> AskResult<Retrieval> {
        Retrieval r = found({stored[0]}, 1);
        // Plan and route are set together from the plan received, so the Due route at the end
        // shows that the model's own plan arrived here.
        r.plan = plan;
        r.route = planner::route_index(plan);
        return r;
    };
    const auto answer = ask("anything pressing for the week?");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->route_name, RouteName::Due);
}

// No note is confident and the reply cites none, yet it admits to related work. The answer is
// therefore no refusal, and all three notes are offered as possibly related instead of as sources.
TEST_F(Semantic, HedgeRecoveryOffersTheUncitedNotesWithoutConfidence) {
    script_search(found(stored, 0));
    model.replies = {"I'm not sure, but your notes mention some house work."};
    const auto answer = ask("what house work is planned?");
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_FALSE(answer->is_refusal());
    EXPECT_EQ(answer->possibly_related.size(), 3u);
}

// The gate can pull a note out of the confident band after ranking. The source check at the end
// also proves that the gate was called, since without it note 1 would be stored[0].
TEST_F(Semantic, AStaleAssertionLeavesTheConfidentBand) {
    script_search(found(stored, 2, {6.0f, 5.0f, -1.0f}));
    steps.assertion_gate = [](std::size_t confident,
                              std::span<const rerank::select::ClusterKey> keys) {
        EXPECT_EQ(confident, 2u);
        EXPECT_EQ(keys[0].text, "dentist appointment on Friday at nine");
        // The pair joins index 0, inside the confident band of two, with index 2 outside it. The
        // note at 0 leaves the band, and stored[1] moves up to be the first note in the prompt.
        return std::optional(rerank::select::StalePair{0, 2});
    };
    // Citing note 1 of the prompt reaches the one note left confident.
    model.replies = {citing_first("Your note says: roof repair quote.")};
    const auto answer = ask("what about the roof?");
    ASSERT_TRUE(answer) << answer.error().to_string();
    ASSERT_EQ(answer->sources.size(), 1u);
    EXPECT_EQ(answer->sources[0].id, stored[1].id);
}

// Coverage is limited to the matched region only when a single confident note is too long. A
// second confident note or a short text each lift that limit.
TEST_F(Semantic, OneLongConfidentNoteIsCoveredOnlyWhereItMatched) {
    std::string long_text = "boat service log:";
    while (long_text.size() < 15000) long_text += " engine oil filter checked";
    // The loop stops at 15019 bytes: 17 for the opening plus 577 repeats of 26.
    const Entry long_note = note(8, long_text);
    const struct {
        const char* name;
        std::vector<Entry> notes;
        std::uint64_t confident;
        bool region_only;
    } cases[] = {
        {"one long confident note", {long_note}, 1, true},
        {"two confident notes", {long_note, stored[0]}, 2, false},
        {"one short confident note", {stored[0]}, 1, false},
    };
    for (const auto& c : cases) {
        script_search(found(c.notes, c.confident));
        model.replies = {citing_first("Your note says: boat service log.")};
        const auto answer = ask("what does the boat service log say?");
        ASSERT_TRUE(answer) << c.name;
        ASSERT_TRUE(answer->coverage) << c.name;
        EXPECT_EQ(answer->coverage->kind == orchestrator::CoverageKind::MatchedRegionOnly,
                  c.region_only)
            << c.name;
    }
}

// The pipeline asks back only if the setting is on, it is the first turn, and the two scores are
// near each other: 5.0 against 2.0 asks, 6.0 against 2.0 does not.
TEST_F(Semantic, TwoCloseConfidentNotesInDifferentCategoriesAreAskedAbout) {
    const std::string work = "11111111-1111-1111-1111-111111111111";
    const std::string home = "22222222-2222-2222-2222-222222222222";
    Entry at_work = note(11, "Team meeting moved to Thursday");
    at_work.categoryID = Uuid::parse(work);
    Entry at_home = note(12, "Family meeting moved to Sunday");
    at_home.categoryID = Uuid::parse(home);
    const struct {
        const char* name;
        bool clarify_on;
        std::vector<float> scores;
        std::vector<ChatMessage> history;
        bool asked_back;
    } cases[] = {
        {"close scores", true, {5.0f, 2.0f}, {}, true},
        {"desktop leaves it off", false, {5.0f, 2.0f}, {}, false},
        {"scores a margin apart", true, {6.0f, 2.0f}, {}, false},
        {"a follow-up", true, {5.0f, 2.0f}, kEarlier, false},
    };
    for (const auto& c : cases) {
        model.calls.clear();
        script_search(found({at_work, at_home}, 2, c.scores));
        model.replies = {citing_first("Your note says: team meeting moved.")};
        AskSettings s = settings();
        s.clarify_conflicts = c.clarify_on;
        s.categories = {{work, "Work", ""}, {home, "Home", ""}};
        const auto answer = orchestrator::pinned_ask_with(steps, s, "when is the meeting?",
                                                          c.history, {}, {}, std::nullopt);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->clarify.has_value(), c.asked_back) << c.name;
        // Asking back replaces the model turn, so there is either a clarifying question or a model
        // call, never both.
        EXPECT_EQ(model.calls.empty(), c.asked_back) << c.name;
        if (c.asked_back) {
            EXPECT_EQ(answer->clarify_options,
                      (std::vector<std::string>{"Team meeting moved to Thursday",
                                                "Family meeting moved to Sunday"}));
            // Both notes remain as sources, so the reader can see what the options refer to.
            EXPECT_EQ(answer->sources.size(), 2u);
        }
    }
}

// The limit counts what a reader sees as characters. Cutting by bytes or scalars could split an
// accented letter or shorten a label that fits.
TEST(ClarifyLabel, CollapsesWhiteSpaceAndCutsAtFortyEightClusters) {
    const std::string e_acute = "e\u0301";  // one cluster, two scalars
    std::string forty_eight;
    for (int i = 0; i < 47; ++i) forty_eight += "a";
    // The string is now 48 clusters but 49 scalars and 50 bytes, so a count in either of the other
    // units would wrongly cut it.
    forty_eight += e_acute;
    const struct {
        std::string text;
        std::string label;
    } cases[] = {
        {forty_eight, forty_eight},
        {forty_eight + "b", forty_eight + "\u2026"},
        {"  two \n\t words  ", "two words"},
        {std::string(47, 'x') + " tail", std::string(47, 'x') + "\u2026"},
        {"", ""},
    };
    // For 47 x's and " tail" the 48th cluster is a space, which is dropped before the ellipsis:
    // the label ends "x…", not "x …".
    for (const auto& c : cases) EXPECT_EQ(orchestrator::clarify_label(c.text), c.label) << c.text;
}

}  // namespace
}  // namespace quorvane_ask::testing::answering
