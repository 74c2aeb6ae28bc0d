// "ask_answer" on the whole road: the dispatcher, the host, the real
// question pipeline over a notebook on disk, and the answering client
// against the service fake's responder.
#include <quorvane_ask/languages.hpp>

#include "ask/keyword_only.hpp"
#include "ask/tests/answer_fixture.hpp"

namespace quorvane::ask::testing {
namespace {

using namespace std::chrono;
using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;

// Monday 6 July 2026, 09:00 UTC.
const Timestamp kNow{seconds(1'783'328'400)};

// Swaps the base fixture's scripted pipeline for the core one, so `script` is no longer consulted
// here and its counters say nothing. Clock and zone are fixed as well, which keeps questions about
// "this week" independent of the day the tests run. Tests refer to the three stored entries by
// id(1), id(2) and id(3).
class AnswerEndToEnd : public AnswerTest {
protected:
    void SetUp() override {
        // Set ahead of the base SetUp because the base's model factory reads `embedder` at the
        // moment it is called; models built earlier would keep the previous embedder.
        embedder = std::make_shared<KeywordOnly>(false);
        AnswerTest::SetUp();
        // Has to come after the base SetUp, which fills host.pipeline with the scripted functions
        // and would overwrite this. The ask state holds that scripted host until `rehost` hands
        // over the changed one.
        host.pipeline = core_pipeline();
        host.clock = [] { return dto::Converted<Timestamp>(kNow); };
        host.zone_name = [] { return std::optional<std::string>("Europe/Berlin"); };
        rehost();
        auto passport = quorvane_ask::Entry::make(id(1), "Renew the passport", kNow - days(5));
        passport.kind = EntryKind::Todo;
        // Wednesday 8 July at 09:00 UTC, 11:00 in Berlin, so inside the week that begins on Monday
        // 6 July. No other entry is given a due date; the dentist note names its Friday only in
        // the text.
        passport.dueDate = kNow + days(2);
        put(passport);
        put(quorvane_ask::Entry::make(
            id(2), "The spare key is under the blue flowerpot by the door", kNow - days(5)));
        put(quorvane_ask::Entry::make(id(3), "Dentist on Friday at 2pm", kNow - days(4)));
    }

    void put(const quorvane_ask::Entry& entry) {
        auto written = notebook->with_conn([&](quorvane_storage::Connection& c) {
            return quorvane_storage::repository::upsert(c, entry);
        });
        // A failed assertion returns from `put` alone, so SetUp goes on with the next entry; the
        // message carries the storage error.
        ASSERT_TRUE(written) << written.error().to_string();
    }

    // Keeps the order of the reply, so comparing the result with a vector checks order as well as
    // content. A JSON null yields no ids.
    static std::vector<std::string> ids_of(const nlohmann::json& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e["id"]);
        return out;
    }
};

// Nobody is signed in, the cloud is refused and no consent is given, yet the question is answered
// in full: the due route needs no model. The empty visit list at the end proves that nothing was
// sent.
TEST_F(AnswerEndToEnd, AStructuralQuestionIsAnsweredWithoutAClient) {
    const auto [ok, reply] = ask_with(args("what is due this week?", false, std::nullopt));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply["route"], "due");
    EXPECT_TRUE(reply["isList"]);
    EXPECT_EQ(ids_of(reply["list"]), std::vector<std::string>{id(1).text()});
    EXPECT_EQ(reply["starterChip"], "dueThisWeek");
    EXPECT_FALSE(reply["needsAuth"]);
    EXPECT_EQ(reply["counts"]["answeredRoute"], "due");
    EXPECT_TRUE(service.ask().visits().empty());
}

TEST_F(AnswerEndToEnd, ASemanticQuestionIsAnsweredByTheServiceWithVerifiedEvidence) {
    sign_in();
    const auto [ok, reply] = ask_with(args("where is the spare key?", true, digest()));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply["route"], "semantic");
    EXPECT_EQ(ids_of(reply["sources"]), std::vector<std::string>{id(2).text()});
    ASSERT_EQ(reply["evidence"].size(), 1u) << reply;
    EXPECT_EQ(reply["evidence"][0]["entryId"], id(2).text());
    EXPECT_EQ(reply["counts"]["evidenceVerified"], 1);
    EXPECT_NE(reply["text"].get<std::string>().find("spare key"), std::string::npos) << reply;
    ASSERT_EQ(service.ask().visits().size(), 1u);
    EXPECT_EQ(service.ask().visits()[0].problem, "");

    // Each delta is the whole visible text so far, never the protocol's lines.
    const auto deltas = events.named("ask:delta");
    ASSERT_GT(deltas.size(), 2u);
    std::string before;
    for (const auto& d : deltas) {
        const auto payload = d.payload();
        EXPECT_EQ(payload["requestId"], "r-1");
        const std::string text = payload["text"];
        // rfind with position 0 can match only at the start, so this checks that the previous text
        // is a prefix of the new one. The first round compares with the empty string and passes.
        EXPECT_EQ(text.rfind(before, 0), 0u) << before << " | " << text;
        EXPECT_EQ(text.find("EVIDENCE"), std::string::npos) << text;
        before = text;
    }
}

// Two refusals in turn. Signed out, permission to use the cloud does not help and the reply asks
// for sign-in with a localized sentence. Signed in but with cloudAllowed false, it asks for
// consent and leaves the text empty. Both still offer the matching note first, and neither reaches
// the service.
TEST_F(AnswerEndToEnd, WithoutTheServiceTheNotesComeBackWithASignInOrConsentRequest) {
    const auto [out_ok, signed_out] = ask_with(args("where is the spare key?", true, digest()));
    ASSERT_TRUE(out_ok) << signed_out;
    EXPECT_TRUE(signed_out["needsAuth"]);
    EXPECT_EQ(signed_out["text"], quorvane_ask::localization::signed_out(AskLanguage::En));
    EXPECT_EQ(ids_of(signed_out["possiblyRelated"]).front(), id(2).text());

    sign_in();
    const auto [in_ok, refused] = ask_with(args("where is the spare key?", false, digest()));
    ASSERT_TRUE(in_ok) << refused;
    EXPECT_FALSE(refused["needsAuth"]);
    EXPECT_TRUE(refused["needsConsent"]);
    EXPECT_EQ(refused["text"], "");
    EXPECT_EQ(ids_of(refused["possiblyRelated"]).front(), id(2).text());
    EXPECT_TRUE(service.ask().visits().empty());
}

TEST_F(AnswerEndToEnd, AServiceThatKeepsRefusingTheTokenGivesTheSignInRequestWithNotes) {
    sign_in();
    // Refused before the session is renewed and again after.
    for (int i = 0; i < 2; ++i) {
        quorvane::testing::AskReply refused;
        refused.status = 401;
        refused.body = R"({"error":"unauthorized"})";
        service.ask().script(refused);
    }
    const auto [ok, reply] = ask_with(args("where is the spare key?", true, digest()));
    ASSERT_TRUE(ok) << reply;
    EXPECT_TRUE(reply["needsAuth"]);
    EXPECT_EQ(reply["text"], quorvane_ask::localization::signed_out(AskLanguage::En));
    // The note may land in either list, so both are joined before the search. The loop variable
    // `id` hides the helper of that name only inside the loop; the line after it calls the helper
    // again.
    auto offered = ids_of(reply["closest"]);
    for (const auto& id : ids_of(reply["possiblyRelated"])) offered.push_back(id);
    EXPECT_NE(std::find(offered.begin(), offered.end(), id(2).text()), offered.end()) << reply;
    // Exactly two visits: one with the first token and one after the renewal. A third would mean
    // the question keeps trying after a second 401.
    EXPECT_EQ(service.ask().visits().size(), 2u);
}

TEST_F(AnswerEndToEnd, ANotebookSwitchMidAnswerEndsTheQuestionAndNoTextFollows) {
    sign_in();
    std::atomic<int> seen{0};
    events.on_emit([&](const dispatch::RecordingEventSink::Emitted& e) {
        // Raises the generation on the first delta only, as fetch_add returns 0 just once. That
        // plays the part of a notebook switch while the answer is still streaming.
        if (e.event == "ask:delta" && seen.fetch_add(1) == 0) notebook->generation().fetch_add(1);
    });
    const auto [ok, reply] = ask_with(args("where is the spare key?", true, digest()));
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply["kind"], "askEnded") << reply;
    EXPECT_EQ(events.named("ask:delta").size(), 1u);
}

TEST_F(AnswerEndToEnd, AStorageFaultIsAnsweredAsTheServiceBeingUnavailableWithOneWarning) {
    // Renaming the table makes reads of "entry" fail while the connection itself stays open, which
    // gives a storage error without damaging the file.
    auto renamed = notebook->with_conn([](quorvane_storage::Connection& c) {
        return c.execute("ALTER TABLE \"entry\" RENAME TO \"entry_elsewhere\"").has_value();
    });
    ASSERT_TRUE(renamed);
    // Taken after the rename and right before the question, so the tail compared below holds only
    // what was logged from here on.
    const auto before = log();
    const auto [ok, reply] = ask_with(args("where is the spare key?", false, std::nullopt));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply["notice"], "modelUnavailable");
    EXPECT_TRUE(reply["refusalKind"].is_null());
    EXPECT_TRUE(reply["closest"].empty());
    const std::string added = log().substr(before.size());
    EXPECT_NE(added.find("core_failed"), std::string::npos) << added;
    EXPECT_NE(added.find("core_error"), std::string::npos) << added;
}

}  // namespace
}  // namespace quorvane::ask::testing
