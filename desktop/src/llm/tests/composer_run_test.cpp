// One answer turn end to end: the composer's prompt goes through the real
// answering client to the service fake's responder, which speaks the reply
// protocol, and the streamed reply comes back read into an answer.
#include <gtest/gtest.h>

#include <ask_routes.hpp>
#include <quorvane_ask/calendar.hpp>
#include <quorvane_ask/composer/run.hpp>

#include "llm/http_llm_client.hpp"

namespace quorvane::llm {
namespace {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using namespace date::literals;

// Both notes go into the prompt but only the first matches the question, so the test shows that
// the sources come from the reply's citation and not from the prompt's list.
TEST(ComposerRun, AQuestionMatchingOneNoteComesBackCitingItWithItsEvidence) {
    const auto* berlin = date::locate_zone("Europe/Berlin");
    // Gives local noon in Berlin on the given day. The notes use days 3 and 5 and the question day
    // 11, so both notes are older than the question.
    const auto at = [&](unsigned day) {
        return quorvane_ask::calendar::resolve_local(
            berlin, quorvane_ask::calendar::LocalDateTime{date::local_days{2026_y / date::July / day}} +
                        std::chrono::hours{12});
    };
    std::vector<Entry> entries = {
        Entry::make(*Uuid::parse("00000000-0000-0000-0000-000000000001"),
                    "The spare key is under the blue flowerpot by the door", at(3).utc),
        Entry::make(*Uuid::parse("00000000-0000-0000-0000-000000000002"), "Dentist on Friday at 2pm",
                    at(5).utc)};
    quorvane_ask::composer::prompt::CategoryNames names;
    quorvane_ask::composer::prompt::CategoryAbouts abouts;
    quorvane_ask::composer::prompt::PromptInputs inputs;
    inputs.confident = 2;
    inputs.question = "where is the spare key?";
    inputs.entries = entries;
    inputs.now = at(11);
    // These two are passed by address, so the locals above have to live until run has returned.
    inputs.category_names = &names;
    inputs.category_abouts = &abouts;

    // No reply is scripted, so the fake's responder builds one from the prompt the composer really
    // sent.
    testing::ServiceFake fake;
    HttpLlmClient client(fake.base(), "token-1", std::make_shared<std::mutex>());
    std::vector<std::string> shown;
    // Each call delivers the whole visible text so far, not a delta, so the entries are compared
    // with one another and not joined. Returning false keeps the run going.
    const quorvane_ask::composer::VisibleSink sink = [&](std::string_view text) {
        shown.emplace_back(text);
        return false;
    };
    const auto answer = quorvane_ask::composer::run(inputs, {}, client,
                                                    {std::string(32, 'b')}, &sink);
    ASSERT_TRUE(answer) << answer.error().to_string();
    ASSERT_EQ(answer.value().sources.size(), 1u);
    EXPECT_EQ(answer.value().sources[0].id, entries[0].id);
    ASSERT_EQ(answer.value().evidence.size(), 1u);
    // The responder quotes the note's own words, so the quote is expected to pass as verified.
    EXPECT_TRUE(answer.value().evidence[0].verified);
    // Growing prefixes of the visible text, never the protocol's own lines.
    ASSERT_GT(shown.size(), 2u);
    // rfind with position 0 can match only at the start, which makes it a starts-with test.
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].rfind(shown[i - 1], 0), 0u) << shown[i - 1] << " | " << shown[i];
    for (const auto& text : shown) {
        EXPECT_EQ(text.find("EVIDENCE:"), std::string::npos) << text;
        EXPECT_EQ(text.find("CITATIONS:"), std::string::npos) << text;
    }
    // The last text shown is already the final answer, so the reader sees no jump when the run
    // ends.
    EXPECT_EQ(shown.back(), answer.value().text);
}

}  // namespace
}  // namespace quorvane::llm
