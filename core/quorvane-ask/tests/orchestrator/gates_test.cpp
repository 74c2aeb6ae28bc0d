// The question entry: the gates in their order, the generation pin and the
// previous answer's notes.
#include <gtest/gtest.h>

#include "answer_fixture.hpp"
#include "pinned_llm.hpp"
#include "quorvane_ask/orchestrator/route.hpp"

namespace quorvane_ask::testing::answering {
namespace {

using Gates = AnswerFixture;

TEST_F(Gates, ATypedReminderIsDeclinedWithItsSaveOfferAndNoModelCall) {
    const auto answer = ask("Remind me to call Mum");
    ASSERT_TRUE(answer) << answer.error().to_string();
    ASSERT_TRUE(answer->save_offer);
    // The offer keeps the words after "Remind me to" and names the kind separately.
    EXPECT_EQ(*answer->save_offer, (SaveOffer{"call Mum", "reminder"}));
    EXPECT_EQ(answer->route_name, RouteName::TypedCommand);
    // Declining a command is not a refusal, so code that looks at refusal alone would miss it.
    EXPECT_FALSE(answer->refusal);
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(Gates, NotAboutNotesIsRefusedOnlyUnderTheSemanticPlan) {
    // Stopped before the model is reached, yet the answer still carries the route it was planned
    // on.
    const auto refused = ask("Write me a poem");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refusal, RefusalKind::NotAboutNotes);
    EXPECT_EQ(refused->route_name, RouteName::Semantic);
    EXPECT_TRUE(model.calls.empty());

    // The same opening before a structural question is answered on its route.
    const std::string structural = "Write me a poem about what is overdue";
    // Confirms the premise first: if the planner read this as a semantic question, the checks
    // below would be testing the wrong gate.
    ASSERT_FALSE(std::holds_alternative<planner::plan::Semantic>(
        orchestrator::route(settings(), structural, {}).plan));
    const auto answered = ask(structural);
    ASSERT_TRUE(answered);
    EXPECT_NE(answered->refusal, RefusalKind::NotAboutNotes);
    EXPECT_NE(answered->route_name, RouteName::Semantic);
}

TEST_F(Gates, ANotebookSwitchWhileStreamingEndsTheQuestionCancelled) {
    script_search(found({stored[0]}, 1, {5.0f}));
    model.replies = {citing_first("Your dentist appointment is on Friday at nine.")};
    // Raises the counter once a piece of text has gone out, so the switch falls in the middle of
    // the stream and not before the model call.
    model.after_delta = [this] { notebook.counter.fetch_add(1); };
    std::vector<std::string> shown;
    // The text arrives as a view, so each piece is copied before it is kept.
    const auto answer = ask("when is the dentist?", {}, {}, [&](std::string_view text) {
        shown.emplace_back(text);
        return false;
    });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().to_string(), "llm: cancelled");
    // The first delta was shown; the switch stopped every one after it.
    EXPECT_EQ(shown.size(), 1u);
    ASSERT_EQ(model.calls.size(), 1u);

    // A later model call of the same question fails without reaching the model.
    const GenerationPin pin = GenerationPin::of(notebook);
    // The pin above was taken at the old count, so this makes it stale before the wrapped model is
    // used.
    notebook.counter.fetch_add(1);
    PinnedLlm pinned(model, pin);
    EXPECT_EQ(pinned.complete({}, LlmMode::Qa, {}).error(), LlmError::cancelled());
    // Still the one call from the streamed question: the stale pin answered with the error by
    // itself.
    EXPECT_EQ(model.calls.size(), 1u);
}

TEST_F(Gates, ASwitchDuringRetrievalEndsTheQuestionWithoutAModelCall) {
    // The step switches the notebook and then returns a perfectly good confident entry. The
    // question must end because of the changed generation, not because nothing was found.
    steps.semantic = [this](const AskSettings&, std::string_view, const std::vector<ChatMessage>&,
                            AskLanguage, const std::optional<std::string>&,
                            const orchestrator::OptionalTopic&,
                            bool) -> AskResult<orchestrator::SemanticRetrieval> {
        notebook.counter.fetch_add(1);
        return orchestrator::SemanticRetrieval{found({stored[0]}, 1), {}, false};
    };
    const auto answer = ask("when is the dentist?");
    ASSERT_FALSE(answer);
    EXPECT_EQ(std::get<LlmError>(answer.error().cause), LlmError::cancelled());
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(Gates, AFollowUpThatFindsNothingAnswersFromTheCitedNotesThatStillExist) {
    // An empty retrieval leaves the follow-up with no new notes, which is what sends it back to
    // the notes cited earlier.
    script_search(Retrieval{});
    model.replies = {citing_first("Your note says: roof repair quote from Ana.")};
    const std::vector<ChatMessage> history = {
        {"what did I note about the house?", Role::User},
        {"Two notes: the roof and the dentist.", Role::Assistant}};
    // The cited ids include 99, which has no stored note behind it. It is passed over without
    // failing the question, and the other two are read.
    const auto answer =
        ask("and what else about that?", history, {stored[1].id, id_of(99), stored[0].id});
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_TRUE(answer->from_conversation);
    // This lead-in is placed ahead of the model's own text, so the reader knows that the search
    // brought nothing new.
    EXPECT_TRUE(
        answer->text.starts_with("Answering from earlier in this conversation \u2014 nothing new "
                                 "came up in your notes.\n\n"))
        << answer->text;
    ASSERT_EQ(model.calls.size(), 1u);
    const std::string prompt = model.prompt_of(0);
    // The prompt holds both surviving cited notes and no text about the garden fence, so the model
    // was not handed the notebook at large.
    EXPECT_NE(prompt.find("roof repair quote from Ana"), std::string::npos);
    EXPECT_NE(prompt.find("dentist appointment on Friday"), std::string::npos);
    EXPECT_EQ(prompt.find("garden fence"), std::string::npos);
    // Two notes were given to the model, but its reply cites one, and the answer lists that one
    // alone.
    ASSERT_EQ(answer->citations.size(), 1u);
}

TEST_F(Gates, AFaultReadingTheCitedNotesIsAStorageError) {
    // Reading the cited notes now fails outright. That must not be taken for notes that have been
    // deleted, which are skipped without an error.
    ASSERT_TRUE(notebook.conn.execute_batch("DROP TABLE \"entry\""));
    const auto answer = ask("and that one?", {}, {stored[0].id});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(answer.error().cause))
        << answer.error().to_string();
    EXPECT_TRUE(model.calls.empty());
}

TEST_F(Gates, EveryModelCallOfOneQuestionCarriesItsOneId) {
    // The question as typed finds nothing; the rewritten query finds one entry. This forces the
    // path with two model calls, one to read the intent and one to answer.
    script_search(Retrieval{}, {{"roof repair?", found({stored[1]}, 1)}});
    model.replies = {R"({"intent":"none","rewritten_query":"roof repair?","exclude_terms":[]})",
                     citing_first("Your note says: roof repair quote.")};
    // Makes a real call through the client it is handed, so the id is recorded, but ignores the
    // reply and returns a fixed rewrite. The first scripted reply is used up here and the second
    // is left for the answer.
    steps.understand = [](const AskSettings&, std::string_view, LlmClient& client,
                          const LlmRequestMeta& meta) {
        (void)client.complete({{"read", Role::User}}, LlmMode::Intent, meta);
        return orchestrator::IntentReading{{}, "roof repair?", std::nullopt};
    };
    const auto answer = ask("what about the rooof?");
    ASSERT_TRUE(answer) << answer.error().to_string();
    ASSERT_EQ(model.calls.size(), 2u);
    // Both calls must carry the same id, so that they can be tied to one question.
    EXPECT_EQ(model.calls[0].question_id, model.calls[1].question_id);
    EXPECT_EQ(model.calls[0].question_id.size(), 32u);
    // The rewrite that found the note is passed back, so the answer can show what was searched
    // instead of the misspelt question.
    EXPECT_EQ(answer->corrected_query, "roof repair?");
}

TEST_F(Gates, StructuralAnswersCarryCoverageExceptTodaysDate) {
    // Today's date is answered without searching notes, so there is nothing to cover, while the
    // overdue question reads the notebook and reports it.
    const struct {
        const char* question;
        RouteName route;
        bool coverage;
    } cases[] = {
        {"what day of the week is it?", RouteName::DateToday, false},
        {"what is overdue?", RouteName::Due, true},
    };
    for (const auto& c : cases) {
        const auto answer = ask(c.question);
        ASSERT_TRUE(answer) << c.question << ": " << answer.error().to_string();
        EXPECT_EQ(answer->route_name, c.route) << c.question;
        EXPECT_EQ(answer->coverage.has_value(), c.coverage) << c.question;
    }
    EXPECT_TRUE(model.calls.empty());
}

// A topic-done question whose matches are all plain notes asks the model
// first; only an answer that cites notes replaces the structural one.
TEST_F(Gates, TopicDoneOverPlainNotesIsAnsweredFromTheNotesFirst) {
    const std::string question = "did I pay the plumber invoice?";
    // Confirms the premise first, because the steps below make sense just for a topic-done plan.
    ASSERT_TRUE(std::holds_alternative<planner::plan::TopicDone>(
        orchestrator::route(settings(), question, {}).plan));
    const Entry paid = note(7, "paid the plumber invoice by transfer");
    // Hands back the plain note with no confident entries and stamps the plan and route it was
    // asked for, so the result still reads as topic-done. It refers to the local note, so it must
    // not be used after this test.
    steps.execute = [&](const AskSettings&, const planner::AskPlan& plan, std::string_view,
                        AskLanguage, const std::optional<std::string>&,
                        const std::vector<std::string>&,
                        const orchestrator::OptionalTopic&) -> AskResult<Retrieval> {
        Retrieval r = found({paid}, 0);
        r.plan = plan;
        r.route = planner::route_index(plan);
        return r;
    };
    // A fixed text that marks the structural path, which lets the cases below tell which of the
    // two answers won.
    steps.structural =
        [](const AskSettings&, const Retrieval&, std::string_view, std::span<const ChatMessage>,
           const LlmRequestMeta&,
           const composer::VisibleSink*) -> AskResult<orchestrator::StructuralAnswer> {
        return orchestrator::StructuralAnswer{AskAnswer::make("from the structural answer"), false};
    };
    // A search would find nothing, so a note in the model's prompt can come from nowhere but the
    // structural step.
    script_search(Retrieval{});
    // One case keeps the model's answer: the one that cites a note. A refusal, a 401 and a 503 all
    // fall back to the structural text, and the 401 also sets needs_auth so that the sign-in
    // problem is not hidden by the fallback.
    const struct {
        const char* name;
        Reply reply;
        bool semantic_kept;
        bool needs_auth;
    } cases[] = {
        {"cited", citing_first("Your note says: paid the plumber invoice."), true, false},
        {"refused", kNothingFound, false, false},
        {"signed out", LlmError::http(401), false, true},
        {"service failure", LlmError::http(503), false, false},
    };
    for (const auto& c : cases) {
        // The model double is shared by the cases, so the count of one call below needs a fresh
        // list each time.
        model.calls.clear();
        model.replies = {c.reply};
        const auto answer = ask(question);
        ASSERT_TRUE(answer) << c.name;
        // The route name stays topic-done even when the model's answer is kept.
        EXPECT_EQ(answer->route_name, RouteName::TopicDone) << c.name;
        // Compares two truth values: the structural text must appear exactly when the model's
        // answer was not kept.
        EXPECT_EQ(answer->text == "from the structural answer", !c.semantic_kept) << c.name;
        EXPECT_EQ(answer->needs_auth, c.needs_auth) << c.name;
        // One call in each case also means that a failed call is not tried again.
        ASSERT_EQ(model.calls.size(), 1u) << c.name;
        // The handed-over notes are what the model read.
        EXPECT_NE(model.prompt_of(0).find("paid the plumber invoice"), std::string::npos);
    }

    // A to-do among the matches leaves the question to the structural answer.
    model.calls.clear();
    steps.execute = [&](const AskSettings&, const planner::AskPlan& plan, std::string_view,
                        AskLanguage, const std::optional<std::string>&,
                        const std::vector<std::string>&,
                        const orchestrator::OptionalTopic&) -> AskResult<Retrieval> {
        // A copy of the same note turned into a to-do, placed beside the plain one: a single to-do
        // among the matches is enough to skip the model.
        Entry todo = paid;
        todo.kind = quorvane_storage::domain::EntryKind::Todo;
        Retrieval r = found({paid, todo}, 0);
        r.plan = plan;
        r.route = planner::route_index(plan);
        return r;
    };
    const auto structural = ask(question);
    ASSERT_TRUE(structural);
    EXPECT_EQ(structural->text, "from the structural answer");
    // The list was cleared after the cases above, so this speaks for the last question alone.
    EXPECT_TRUE(model.calls.empty());
}

}  // namespace
}  // namespace quorvane_ask::testing::answering
