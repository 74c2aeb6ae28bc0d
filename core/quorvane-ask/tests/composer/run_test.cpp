/*
 * Runs the composer against a scripted client and checks the answer it makes of each reply. The
 * client counts its calls, which lets tests tell whether a reply was streamed, fetched whole or
 * not requested at all. Protocol lines in a reply are taken out of the visible text and turned
 * into sources, evidence or follow-ups. The fixture owns the notes, the category maps and the
 * client, and the tests set the client's deltas or error before calling run.
 */
#include "quorvane_ask/composer/run.hpp"

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace {

using namespace composer_test;
using namespace quorvane_ask;
using composer::prompt::PromptInputs;
using composer::prompt::Structured;

// Replays a scripted reply, as deltas when streamed, and records its calls.
struct ScriptedClient : LlmClient {
    std::vector<std::string> deltas;
    // While set, stream and complete both fail with it, after the call has been counted. It stays
    // set until a test clears it.
    std::optional<LlmError> error;
    int streams = 0;
    int completes = 0;
    std::optional<LlmMode> mode;

    // Both ways of fetching return this same joined text, so a test may change the path without
    // changing the reply.
    std::string whole() const {
        std::string out;
        for (const auto& d : deltas) out += d;
        return out;
    }
    LlmResult<std::string> stream(const std::vector<ChatMessage>&, LlmMode m, const LlmRequestMeta&,
                                  DeltaSink& sink) override {
        ++streams;
        mode = m;
        if (error) return quorvane_support::fail(*error);
        for (const auto& d : deltas) {
            // A true result from the sink means stop. The full reply is returned even then.
            if (sink.emit(d)) break;
        }
        return whole();
    }
    LlmResult<std::string> complete(const std::vector<ChatMessage>&, LlmMode m,
                                    const LlmRequestMeta&) override {
        ++completes;
        mode = m;
        if (error) return quorvane_support::fail(*error);
        return whole();
    }
    // Fails on each call, so a test that expects an answer cannot get it by this route.
    LlmResult<std::pair<std::string, bool>> read_all_call(const std::vector<ChatMessage>&, LlmMode,
                                                          const LlmRequestMeta&,
                                                          DeltaSink&) override {
        return quorvane_support::fail(LlmError::bad_response());
    }
};

struct Run : ::testing::Test {
    composer::prompt::CategoryNames names;
    composer::prompt::CategoryAbouts abouts;
    std::vector<Entry> entries = {entry(1, "dentist on Friday", EntryKind::Note, july(5)),
                                  entry(2, "roof repair", EntryKind::Note, july(6))};
    ScriptedClient client;
    LlmRequestMeta meta{"0123456789abcdef0123456789abcdef"};

    // Both notes are confident. The count stays 2 even after a test clears the entries.
    PromptInputs inputs() const {
        PromptInputs made;
        made.confident = 2;
        made.question = "when is the dentist?";
        made.entries = entries;
        made.now = asked();
        made.category_names = &names;
        made.category_abouts = &abouts;
        return made;
    }
};

// One pack is changed step by step. Recap gives Summary although list_shaped is still true, and
// List gives QaList with list_shaped off, so the structured kind takes precedence.
TEST_F(Run, ModesFollowTheShapeOfTheQuestion) {
    PromptInputs in = inputs();
    EXPECT_EQ(composer::mode_of(in), LlmMode::Qa);
    in.list_shaped = true;
    EXPECT_EQ(composer::mode_of(in), LlmMode::QaList);
    in.structured = Structured::Recap;
    EXPECT_EQ(composer::mode_of(in), LlmMode::Summary);
    in.structured = Structured::List;
    in.list_shaped = false;
    EXPECT_EQ(composer::mode_of(in), LlmMode::QaList);
}

TEST_F(Run, WithoutASinkTheReplyIsFetchedWholeAndCitationsMapBack) {
    client.deltas = {"On Friday.\nCITATIONS: 1"};
    const auto answer = composer::run(inputs(), {}, client, meta);
    ASSERT_TRUE(answer);
    EXPECT_EQ(client.completes, 1);
    EXPECT_EQ(client.streams, 0);
    EXPECT_EQ(answer.value().text, "On Friday.");
    EXPECT_TRUE(answer.value().written_by_service);
    // Citation numbers count from one in printed order, not in the order of entries, so
    // "CITATIONS: 1" has to be looked up as order[0].
    const std::vector<std::size_t> order = composer::prompt::serialization_order(inputs());
    ASSERT_EQ(answer.value().sources.size(), 1u);
    EXPECT_EQ(answer.value().sources[0].id, entries[order[0]].id);
}

TEST_F(Run, TheSinkSeesOnlyVisibleTextInGrowingPrefixes) {
    // Six deltas lead to four sink calls. The evidence line is cut in two and shows nothing, and
    // the marker split into "\nCIT" and "ATIONS" must not leak its first half. Calls may therefore
    // repeat the same text, and each one carries the whole visible text so far.
    client.deltas = {"EVIDENCE: [1] \"dentist\" — ",    "it is\n", "On ", "Friday.", "\nCIT",
                     "ATIONS: 1\nFOLLOW-UPS: and then?"};
    std::vector<std::string> seen;
    const composer::VisibleSink sink = [&](std::string_view text) {
        seen.emplace_back(text);
        // False lets the stream run on.
        return false;
    };
    const auto answer = composer::run(inputs(), {}, client, meta, &sink);
    ASSERT_TRUE(answer);
    EXPECT_EQ(client.streams, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"On ", "On Friday.", "On Friday.", "On Friday."}));
    // Evidence hidden from the sink is still parsed into the answer.
    EXPECT_EQ(answer.value().evidence.size(), 1u);
}

TEST_F(Run, BlankRepliesFailButClarificationsAndEmptyNotebooksDoNot) {
    // None of these has visible text once its protocol lines are removed, so each counts as an
    // unreadable response. A clarification is accepted below because its question is the answer.
    for (const char* reply : {"", "EVIDENCE: [1] \"dentist\" — x", "FOLLOW-UPS: a | b"}) {
        client.deltas = {reply};
        const auto answer = composer::run(inputs(), {}, client, meta);
        ASSERT_FALSE(answer) << reply;
        EXPECT_EQ(answer.error().to_string(), "couldn't read the provider's response");
    }
    client.deltas = {"CLARIFY: Which dentist? | a | b"};
    EXPECT_TRUE(composer::run(inputs(), {}, client, meta));

    client.error = LlmError::offline();
    EXPECT_EQ(composer::run(inputs(), {}, client, meta).error(), LlmError::offline());

    // The client's error is still set at this point, so a successful refusal already shows that no
    // request was made. The unchanged call count confirms it.
    entries.clear();
    const int calls = client.completes;
    const auto refusal = composer::run(inputs(), {}, client, meta);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal.value().refusal, RefusalKind::NotFound);
    EXPECT_FALSE(refusal.value().written_by_service);
    EXPECT_EQ(client.completes, calls);
}

}  // namespace
