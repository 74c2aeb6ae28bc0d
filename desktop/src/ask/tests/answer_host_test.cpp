// The host's side of "ask_answer": its arguments, who may reach the
// answering service, which way each plan is answered, the failures the
// page never sees as errors, and the fields the host sets last.
#include <quorvane_ask/languages.hpp>

#include "ask/answer_args.hpp"
#include "ask/tests/answer_fixture.hpp"
#include "offload/off_thread.hpp"

namespace quorvane::ask::testing {
namespace {

using quorvane_ask::AskError;
using quorvane_ask::LlmError;
using quorvane_ask::Role;

// Matching is exact and case-sensitive, and anything else falls back to User. "System" with a
// capital becomes User, as do "tool" and the empty string, so an odd role never gains the weight
// of a system message. Content passes through unchanged.
TEST(AnswerArgs, OnlyTheExactWordsSystemAndAssistantKeepTheirRoles) {
    const std::vector<ChatMessageDto> history = {{"system", "a"}, {"assistant", "b"}, {"user", "c"},
                                                 {"System", "d"}, {"USER", "e"},      {"tool", "f"},
                                                 {"", "g"}};
    const auto messages = inner::to_messages(history);
    // Matched with `history` by position; a turn added above needs its role added here at the same
    // index.
    const Role expected[] = {Role::System, Role::Assistant, Role::User, Role::User,
                             Role::User,   Role::User,      Role::User};
    ASSERT_EQ(messages.size(), history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(messages[i].role, expected[i]) << history[i].role;
        EXPECT_EQ(messages[i].content, history[i].content);
    }
}

// A record needs both keys as strings and may carry others, such as "at", which are ignored. A
// pair must have exactly two strings: one element, three elements or a number in first place are
// refused, and so is a bare string.
TEST(AnswerArgs, ATurnIsARecordOrAPairOfStrings) {
    const struct {
        const char* json;
        // No value means the turn must be refused. The loop first compares whether both sides have
        // a value and only then looks inside, so a wrong refusal fails without dereferencing an
        // empty optional.
        std::optional<ChatMessageDto> read;
    } cases[] = {
        {R"({"role":"user","content":"hi","at":3})", ChatMessageDto{"user", "hi"}},
        {R"(["assistant","yes"])", ChatMessageDto{"assistant", "yes"}},
        {R"({"role":"user"})", std::nullopt},
        {R"({"role":"user","content":null})", std::nullopt},
        {R"(["user"])", std::nullopt},
        {R"(["user","a","b"])", std::nullopt},
        {R"([1,"a"])", std::nullopt},
        {R"("user: hi")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_chat_message(nlohmann::json::parse(c.json));
        EXPECT_EQ(read.has_value(), c.read.has_value()) << c.json;
        if (read && c.read) {
            EXPECT_EQ(*read, *c.read) << c.json;
        }
    }
}

// Outer whitespace and trailing dots go, the first letter is capitalized and one full stop is
// added: "  could not load the embedder: bad file...  \n" ends as "Could not load the embedder:
// bad file." Capitalizing works on characters, not bytes, so "é" becomes "É" and "ß" grows to
// "SS". An empty message becomes a lone full stop.
TEST(AnswerArgs, PackSentence) {
    const struct {
        const char* message;
        const char* sentence;
    } cases[] = {
        {"the all-languages search pack is not installed — open Settings ▸ Voice & AI and "
         "download it, or switch back to English",
         "The all-languages search pack is not installed — open Settings ▸ Voice & AI and "
         "download it, or switch back to English."},
        {"  could not load the embedder: bad file...  \n",
         "Could not load the embedder: bad file."},
        {"ßig", "SSig."},
        {"élan", "Élan."},
        {"", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(pack_sentence(c.message), c.sentence) << c.message;
}

TEST_F(AnswerTest, AMissingOrMistypedArgumentRunsNothing) {
    // Each required key is removed in turn from otherwise good arguments. The error is a plain
    // string that names the key in backticks, so the check also proves that the right one was
    // reported.
    for (const char* key : {"question", "history", "cloudAllowed", "previousCited", "requestId"}) {
        auto missing = args("what is due?", false, std::nullopt);
        missing.erase(key);
        const auto [ok, reply] = ask_with(missing);
        EXPECT_FALSE(ok) << key;
        EXPECT_NE(reply.get<std::string>().find(std::string("`") + key + "`"), std::string::npos)
            << reply;
    }
    auto mistyped = args("what is due?", false, std::nullopt);
    // A turn with a role but no content: one bad turn rejects the whole command instead of being
    // dropped from the history.
    mistyped["history"] = nlohmann::json::array({{{"role", "user"}}});
    EXPECT_FALSE(ask_with(mistyped).first);
    // Neither way of answering ran for any of the calls above, so arguments are checked before
    // work begins.
    EXPECT_EQ(script.answers + script.retrievals, 0);
    // Without a consent account the key may be absent as well as null.
    auto absent = args("what is due?", false, std::nullopt);
    absent.erase("consentAccount");
    script.plan = plan::Due{};
    EXPECT_TRUE(ask_with(absent).first);
}

// "x" and the empty string are left out and the valid ids keep their given order, 2 before 1.
// Unlike a malformed history turn, a bad id does not fail the command.
TEST_F(AnswerTest, PreviouslyCitedIdsThatDoNotParseAreSkippedInPlace) {
    script.plan = plan::Due{};
    const auto [ok, reply] =
        ask_with(args("what is due?", false, std::nullopt, nlohmann::json::array(),
                      {"x", id(2).text(), "", id(1).text()}));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(script.cited, (std::vector{id(2), id(1)}));
}

// Sends one turn as a record and one as a pair, so both forms are checked on the way through the
// dispatcher. "USER" arrives as User through the fallback for unknown roles.
TEST_F(AnswerTest, TheHistoryReachesThePipelineWithItsRoles) {
    script.plan = plan::Due{};
    ASSERT_TRUE(
        ask_with(args("and tomorrow?", false, std::nullopt,
                      {{{"role", "USER"}, {"content", "what is due?"}}, {"assistant", "Nothing."}}))
            .first);
    ASSERT_EQ(script.history.size(), 2u);
    // ChatMessage takes the content first and the role second, the reverse of ChatMessageDto.
    EXPECT_EQ(script.history[0], (quorvane_ask::ChatMessage{"what is due?", Role::User}));
    EXPECT_EQ(script.history[1], (quorvane_ask::ChatMessage{"Nothing.", Role::Assistant}));
}

// Who may reach the service: the reply when the model is needed but may
// not be used, and whether a structural plan still runs in full.
TEST_F(AnswerTest, CloudPermissionDecidesTheClientAndTheRequest) {
    // Three things must hold together before a client is given: a signed-in account, cloudAllowed,
    // and a consent account equal to this account's digest. Each row but the third lacks one of
    // them. The last row has permission and consent but no session, and asks for sign-in, not
    // consent.
    const struct Case {
        const char* name;
        bool signed_in;
        bool cloud;
        bool own_consent;  // the consent account is this account's digest
        bool needs_auth;
        bool needs_consent;
        bool client;
    } cases[] = {
        {"signed in, cloud refused", true, false, true, false, true, false},
        {"signed in, consent of another account", true, true, false, false, true, false},
        {"signed in, consent given", true, true, true, false, false, true},
        {"signed out, cloud allowed", false, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account carries over from row to row: the first row signs in, the next two reuse
        // that session and the last one drops it.
        if (c.signed_in && !account->is_signed_in()) sign_in();
        if (!c.signed_in) account->sign_out_locally();
        // Sixty-four times "a" stands in for the digest of a different account, so consent is
        // present but does not match.
        const std::optional<std::string> consent = c.own_consent ? digest() : std::string(64, 'a');

        // `rescript` clears the retrieval too, so the three notes have to be set after it.
        rescript(plan::Semantic{});
        script.retrieval = retrieved(3);
        const auto [ok, reply] =
            ask_with(args("what did I write about the boiler?", c.cloud, consent));
        ASSERT_TRUE(ok) << reply;
        EXPECT_EQ(script.answers, c.client ? 1 : 0);
        // The pipeline gets a model exactly when the row allows a client; in the other rows it is
        // not called and the flag keeps its false from `rescript`.
        EXPECT_EQ(script.had_model, c.client);
        EXPECT_EQ(reply["needsAuth"], c.needs_auth);
        EXPECT_EQ(reply["needsConsent"], c.needs_consent);
        // Without a client the retrieved notes come back as possiblyRelated with no counts. The
        // text is the signed-out sentence when sign-in is missing and empty when consent is.
        if (!c.client) {
            EXPECT_EQ(reply["text"],
                      c.needs_auth ? quorvane_ask::localization::signed_out(AskLanguage::En) : "");
            EXPECT_EQ(reply["possiblyRelated"].size(), 3u);
            EXPECT_TRUE(reply["counts"].is_null());
        }

        // The same permissions with a structural plan: it is composed in full in every row and
        // asks for neither sign-in nor consent, because no model is needed.
        rescript(plan::Due{});
        const auto [due_ok, due] = ask_with(args("what is due this week?", c.cloud, consent));
        ASSERT_TRUE(due_ok) << due;
        EXPECT_EQ(script.answers, 1);
        EXPECT_EQ(due["text"], "answered");
        EXPECT_FALSE(due["needsAuth"]);
        EXPECT_FALSE(due["needsConsent"]);
        EXPECT_EQ(due["starterChip"], "dueThisWeek");
    }
    // Holds even for the row with a client, since the scripted answer never calls the model it is
    // handed.
    EXPECT_TRUE(service.ask().visits().empty());
}

// The way each plan is answered with no client: the pipeline (composed in
// code) or the retrieval alone.
TEST_F(AnswerTest, WithoutAClientOnlyPlansThatNeedTheModelAreRetrieved) {
    // `retrieved` marks plans that cannot be answered without the model, for which only the notes
    // are fetched. Category appears twice because its last field decides: true needs the model,
    // false is composed in code.
    const struct {
        quorvane_ask::planner::AskPlan plan;
        bool retrieved;
    } cases[] = {
        {plan::Semantic{}, true},
        {plan::Summary{}, true},
        {plan::Completed{}, true},
        {plan::Category{"C", "Work", true}, true},
        {plan::Category{"C", "Work", false}, false},
        {plan::OpenItems{}, false},
        {plan::Briefing{}, false},
        {plan::TypedCommand{"buy milk", quorvane_ask::planner::TypedKind::Todo}, false},
        {plan::Aggregate{}, false},
        {plan::Notebook{}, false},
        {plan::TopicDone{"boiler"}, false},
    };
    for (const auto& c : cases) {
        rescript(c.plan);
        script.retrieval = retrieved(1);
        ASSERT_TRUE(ask_with(args("q", false, std::nullopt)).first);
        // Exactly one of the two paths runs for each plan. The index in the message tells which
        // alternative failed.
        EXPECT_EQ(script.retrievals, c.retrieved ? 1 : 0) << c.plan.index();
        EXPECT_EQ(script.answers, c.retrieved ? 0 : 1) << c.plan.index();
    }
}

// The missing pack takes precedence over the missing session: nobody is signed in, yet needsAuth
// stays false and the notice is needsPack. Of the six retrieved notes four are returned as
// closest, and possiblyRelated stays empty so that no note is offered twice.
TEST_F(AnswerTest, AMissingPackAnswersSemanticQuestionsWithItsMessageAndTheClosestNotes) {
    // The all-languages pack is the one chosen, and its files are not here.
    packs->set_active(models::SearchPack::Multilingual);
    models_available = false;
    script.retrieval = retrieved(6);
    const auto [ok, reply] =
        ask_with(args("what did I write about the boiler?", false, std::nullopt));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply["notice"], "needsPack");
    EXPECT_EQ(reply["text"],
              "The all-languages search pack is not installed — open Settings ▸ Voice & AI and "
              "download it, or switch back to English.");
    EXPECT_EQ(reply["closest"].size(), 4u);
    EXPECT_TRUE(reply["possiblyRelated"].empty());
    EXPECT_FALSE(reply["needsAuth"]);

    // Models are still unavailable here, but a due question does not depend on them, so it is
    // answered normally and carries no notice.
    rescript(plan::Due{});
    const auto [due_ok, due] = ask_with(args("what is overdue?", false, std::nullopt));
    ASSERT_TRUE(due_ok);
    EXPECT_EQ(script.answers, 1);
    EXPECT_TRUE(due["notice"].is_null());
}

// A copy built without the English files: the basic engine answers, as it
// would with the pack, and no sentence about a pack to repair comes first.
TEST_F(AnswerTest, AnEnglishPackThisCopyNeverHadAnswersFromKeywordsWithNoPackSentence) {
    // These two lines fix the difference from the test above: there a chosen pack is missing, here
    // the active English pack was never part of the copy. Without them the test could pass for
    // another reason.
    ASSERT_TRUE(packs->english_absent());
    ASSERT_EQ(packs->active(), models::SearchPack::English);
    models_available = false;
    script.retrieval = retrieved(6);
    const auto [ok, reply] =
        ask_with(args("what did I write about the boiler?", false, std::nullopt));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(script.retrievals, 1);
    EXPECT_TRUE(reply["notice"].is_null()) << reply;
    EXPECT_EQ(reply["text"].get<std::string>().find("pack"), std::string::npos) << reply;
    // The reply takes the ordinary signed-out path, so it asks for sign-in where the missing-pack
    // reply did not.
    EXPECT_TRUE(reply["needsAuth"]);
}

TEST_F(AnswerTest, AnEmptyNotebookWithoutAClientIsAnsweredEmpty) {
    auto empty = retrieved(0);
    // `retrieved(0)` yields no entries but leaves this flag unset, and it is the flag that marks
    // an empty notebook as opposed to a search without matches.
    empty.notebook_empty = true;
    empty.route = 0;
    script.retrieval = empty;
    const auto [ok, reply] =
        ask_with(args("what did I write about the boiler?", false, std::nullopt));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply["text"], "");
    // The reply says so through coverage and leaves the text empty. It does carry counts, all
    // zero, while the other replies without a client have null there.
    EXPECT_EQ(reply["coverage"]["kind"], "emptyNotebook");
    EXPECT_EQ(reply["coverage"]["line"],
              quorvane_ask::localization::coverage_line(5, 0, 0, 0, "", AskLanguage::En));
    EXPECT_EQ(
        reply["counts"],
        nlohmann::json::parse(
            R"({"pool":0,"corpus":0,"evidenceLines":0,"evidenceVerified":0,"clipped":false,"answeredRoute":"semantic"})"));
    // Nobody is signed in, yet neither sign-in nor consent is requested, as a model would have no
    // notes to work with.
    EXPECT_FALSE(reply["needsAuth"]);
    EXPECT_FALSE(reply["needsConsent"]);
}

// A known zone is passed on as it is. A name that is no time zone, a missing one and an empty one
// each fall back to UTC, so the question is still answered. The week starts on Monday in every
// row.
TEST_F(AnswerTest, TheSystemZoneAndWeekStartReachTheSettings) {
    script.plan = plan::Due{};
    const struct {
        std::optional<std::string> zone;
        const char* used;
    } cases[] = {{"Europe/Berlin", "Europe/Berlin"},
                 {"Mars/Olympus_Mons", "UTC"},
                 {std::nullopt, "UTC"},
                 {"", "UTC"}};
    for (const auto& c : cases) {
        host.zone_name = [&] { return c.zone; };
        // The zone function belongs to the host, not the script, so each row has to hand the host
        // over again.
        rehost();
        ASSERT_TRUE(ask_with(args("what is due?", false, std::nullopt)).first);
        EXPECT_EQ(script.zone, c.used);
        EXPECT_EQ(script.week_start, std::chrono::Monday);
    }
}

// Unlike an unknown zone, a clock failure has no fallback: it ends the command with its own kind
// and is not turned into a modelUnavailable answer.
TEST_F(AnswerTest, AnUnusableHostClockIsTheCommandsError) {
    host.clock = []() -> dto::Converted<dto::Timestamp> {
        return quorvane_support::fail(
            error::BridgeError::invalid_argument("hostClock", "before 1970"));
    };
    rehost();
    const auto [ok, reply] = ask_with(args("what is due?", false, std::nullopt));
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply["kind"], "invalidArgument") << reply;
}

// The plan is Briefing in both rows and only the route that answered differs. When Semantic
// answers instead, the chip is null, while `route` names the route that really answered.
TEST_F(AnswerTest, TheStarterChipOnlyWhenThePlannedRouteAnswered) {
    const struct {
        quorvane_ask::RouteName answered;
        nlohmann::json chip;
    } cases[] = {{quorvane_ask::RouteName::Briefing, "briefing"},
                 {quorvane_ask::RouteName::Semantic, nullptr}};
    for (const auto& c : cases) {
        rescript(plan::Briefing{});
        script.answer = [&](const auto&, const auto&) -> quorvane_ask::AskResult<AskAnswer> {
            AskAnswer a = AskAnswer::make("x");
            a.route_name = c.answered;
            return a;
        };
        const auto [ok, reply] = ask_with(args("brief me", false, std::nullopt));
        ASSERT_TRUE(ok);
        EXPECT_EQ(reply["starterChip"], c.chip);
        EXPECT_EQ(reply["route"], quorvane_ask::route_wire_name(c.answered));
    }
}

// How the pipeline's errors reach the page.
TEST_F(AnswerTest, PipelineErrorsAreMapped) {
    sign_in();
    const struct {
        const char* name;
        AskError error;
        // Null means the error must arrive as a normal answer. Only a cancelled question is an
        // error for the page.
        const char* kind;  // the error reply's kind, or none for an answer
        bool needs_auth;
    } cases[] = {
        {"401", {LlmError::http(401)}, nullptr, true},
        {"no session", {LlmError::no_session()}, nullptr, true},
        {"cancelled", {LlmError::cancelled()}, "askEnded", false},
        {"storage", {quorvane_storage::StorageError::sqlite(10, "disk I/O error")}, nullptr, false},
        {"model", {quorvane_ask::ModelFailure{"onnx fault"}}, nullptr, false},
        {"transport", {LlmError::transport("reset")}, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rescript(plan::Semantic{});
        // These notes are what the sign-in replies offer: with 401 or no session the host falls
        // back to retrieval, and both must appear in possiblyRelated.
        script.retrieval = retrieved(2);
        script.answer = [&](const auto&, const auto&) -> quorvane_ask::AskResult<AskAnswer> {
            return quorvane_support::fail(c.error);
        };
        const auto [ok, reply] =
            ask_with(args("what did I write about the boiler?", true, digest()));
        if (c.kind) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(reply["kind"], c.kind) << reply;
            continue;
        }
        ASSERT_TRUE(ok) << reply;
        EXPECT_EQ(reply["needsAuth"], c.needs_auth);
        if (c.needs_auth) {
            EXPECT_EQ(reply["possiblyRelated"].size(), 2u);
            continue;
        }
        // A failure is never "nothing found": the notes were not read.
        EXPECT_EQ(reply["notice"], "modelUnavailable");
        EXPECT_TRUE(reply["refusalKind"].is_null());
        EXPECT_FALSE(reply["isRefusal"]);
        // The answer keeps the planned route even though the pipeline failed before it could name
        // one.
        EXPECT_EQ(reply["route"], "semantic");
    }
}

// One piece of work returns a storage error, the other throws on another thread, where
// `off_thread` turns the exception into an error result. Both end as a modelUnavailable answer,
// and the log tells them apart as core_error and panic.
TEST_F(AnswerTest, AFailureOrAPanicWritesOneWarning) {
    const struct {
        std::function<AnswerResult()> work;
        const char* kind;
    } cases[] = {
        {[] {
             return AnswerResult(
                 quorvane_support::fail(error::BridgeError::ask("storage: disk I/O error")));
         },
         "core_error"},
        {[] {
             return offload::off_thread([]() -> AnswerResult { throw std::runtime_error("boom"); });
         },
         "panic"},
    };
    for (const auto& c : cases) {
        const auto before = log();
        const auto out = answering("¿qué escribí sobre la caldera?", c.work);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->notice, "modelUnavailable");
        EXPECT_FALSE(out->refusal_kind);
        // The failed work supplies no language, so it is taken from the Spanish question, and the
        // text is the Spanish one too.
        EXPECT_EQ(out->language, "es");
        EXPECT_EQ(out->text, AskAnswer::model_unavailable_in(AskLanguage::Es, {}).text);
        const std::string added = log().substr(before.size());
        EXPECT_NE(added.find("core_failed"), std::string::npos) << added;
        EXPECT_NE(added.find(c.kind), std::string::npos) << added;
        // Searches again from one character past the first match; finding nothing proves there is
        // a single warning. The check two lines up is needed as well, since this one would also
        // pass with no warning at all.
        EXPECT_EQ(added.find("core_failed", added.find("core_failed") + 1), std::string::npos)
            << added;
    }
    // Every other error stays the command's.
    const auto busy = answering(
        "q", [] { return AnswerResult(quorvane_support::fail(error::BridgeError::busy("x"))); });
    // Only the failures above become answers. A busy error passes through `answering` with its
    // variant intact, so the page can still recognize it.
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().is(error::BridgeError::Variant::Busy));
}

// The callback returns false while the notebook is unchanged. Once the generation moves, a further
// delta is swallowed: three calls give two events, and the second still holds "The spare key".
// Each event is addressed to the window that asked, here "main", and the command ends as askEnded.
TEST_F(AnswerTest, DeltasCarryTheVisibleTextToTheAskingWindowUntilTheNotebookChanges) {
    sign_in();
    script.answer = [&](const auto&, const quorvane_ask::DeltaSink::Callback& on_delta)
        -> quorvane_ask::AskResult<AskAnswer> {
        EXPECT_FALSE(on_delta("The"));
        EXPECT_FALSE(on_delta("The spare key"));
        notebook->generation().fetch_add(1);
        on_delta("The spare key is");
        return quorvane_support::fail(AskError{LlmError::cancelled()});
    };
    const auto [ok, reply] = ask_with(args("where is the spare key?", true, digest()));
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply["kind"], "askEnded");
    const auto deltas = events.named("ask:delta");
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_EQ(deltas[1].payload_json, R"({"requestId":"r-1","text":"The spare key"})");
    EXPECT_EQ(deltas[1].target, dispatch::EventTarget::window("main"));
}

// upstreamBusy needs both a rate-limited call and an answer that says the model is unavailable.
// The third row has the limit but a usable answer, the fourth has the notice but a plain 500, and
// both report null. With a limit but no retry-after header the field is present and its seconds
// are null.
TEST_F(AnswerTest, AnUpstreamLimitIsReportedBesideAnUnavailableModelOnly) {
    sign_in();
    const auto reply_of = [](int status, const char* retry_after, const char* body) {
        quorvane::testing::AskReply r;
        r.status = status;
        // A null argument leaves the header out altogether, which is a different case from an
        // empty value.
        if (retry_after) r.headers = {{"retry-after", retry_after}};
        r.body = body;
        return r;
    };
    const struct {
        const char* name;
        quorvane::testing::AskReply reply;
        bool notice;
        nlohmann::json busy;
    } cases[] = {
        {"wait of 30 s",
         reply_of(429, "30", R"({"code":"upstream_rate_limited"})"),
         true,
         {{"retryAfterSeconds", 30}}},
        {"no wait",
         reply_of(429, nullptr, R"({"code":"upstream_rate_limited"})"),
         true,
         {{"retryAfterSeconds", nullptr}}},
        {"limit without the notice", reply_of(429, "30", R"({"code":"upstream_rate_limited"})"),
         false, nullptr},
        {"another failure", reply_of(500, nullptr, "oops"), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One scripted reply for the one call made below; with retries off, nothing is left over
        // for the next row.
        service.ask().script(c.reply);
        script.answer = [&](const quorvane_ask::AskSettings& s,
                            const auto&) -> quorvane_ask::AskResult<AskAnswer> {
            // The model is called directly so that the host's client sees the real HTTP failure.
            // The answer returned afterwards is chosen by the row, which lets the limit and the
            // notice vary independently.
            const auto called = s.model->complete({{"q", Role::User}}, quorvane_ask::LlmMode::Qa,
                                                  {std::string(32, 'a')});
            EXPECT_FALSE(called);
            return c.notice ? AskAnswer::model_unavailable_in(AskLanguage::En, {})
                            : AskAnswer::make("x");
        };
        const auto [ok, reply] = ask_with(args("where is the spare key?", true, digest()));
        ASSERT_TRUE(ok) << reply;
        EXPECT_EQ(reply["upstreamBusy"], c.busy);
        EXPECT_FALSE(reply["counts"]["clipped"]);
    }
}

// A failed renewal still produces a session value, but one on which each model call fails at once.
// NotReached becomes offline; NotConfirmed and KeychainRefused both become timed_out. The visit
// list stays empty, so the failure comes from the client and not from the service.
TEST_F(AnswerTest, AnAccountThatCannotProduceATokenRefusesEveryModelCallWithoutSending) {
    const struct {
        std::uint8_t reason;
        LlmError expected;
    } cases[] = {{auth::NotRenewed::NotReached, LlmError::offline()},
                 {auth::NotRenewed::NotConfirmed, LlmError::timed_out()},
                 {auth::NotRenewed::KeychainRefused, LlmError::timed_out()}};
    for (const auto& c : cases) {
        const AskSession session = session_for_ask(*account, {0, auth::NotRenewed{c.reason}});
        ASSERT_TRUE(std::holds_alternative<SessionUnavailable>(session));
        // Stays empty if the call succeeds, so the comparison after the answer fails in that case
        // as well.
        std::optional<LlmError> seen;
        script.answer = [&](const quorvane_ask::AskSettings& s,
                            const auto&) -> quorvane_ask::AskResult<AskAnswer> {
            auto called = s.model->complete({{"q", Role::User}}, quorvane_ask::LlmMode::Qa,
                                            {std::string(32, 'a')});
            if (!called) seen = called.error();
            return AskAnswer::make("x");
        };
        AnswerRequest request;
        // Built by hand and given to the ask state without the dispatcher, because the session has
        // to be the failed one made above. The cloud is permitted, so a refusal can come only from
        // the session.
        request.session = session;
        request.cloud_permitted = true;
        request.question = "where is the spare key?";
        ASSERT_TRUE(ask->answer(*notebook, std::move(request)));
        EXPECT_EQ(seen, c.expected);
    }
    EXPECT_TRUE(service.ask().visits().empty());
}

}  // namespace
}  // namespace quorvane::ask::testing
