// The service fake's stand-in for the answering model: the reply protocol
// it speaks for each mode, streamed in small chunks through the client.
#include <gtest/gtest.h>

#include <ask_routes.hpp>

#include "llm/http_llm_client.hpp"

namespace quorvane::llm {
namespace {

using quorvane_ask::ChatMessage;
using quorvane_ask::LlmMode;
using quorvane_ask::Role;

// The prompt the responder reads its replies from. The quoted sentence comes back when no note
// matches, as in the boat case below, and the bracketed numbers are the ones the replies cite.
const std::string kSystem =
    "You answer from notes. If nothing answers the question, your whole reply is exactly \"Nada en "
    "tus notas.\" "
    "\u2014 word for word.\n"
    "[1] (note, noted Mar 3) The spare key is under the blue flowerpot by the door\n"
    "[2] Dentist on Friday at 2pm\n";

// Has the same fields as the client's request_body, so the expected reply can be computed directly
// and compared with a streamed one.
nlohmann::json body(std::string mode, std::string question) {
    return {
        {"messages",
         {{{"content", kSystem}, {"role", "system"}}, {{"content", question}, {"role", "user"}}}},
        {"mode", mode},
        {"question_id", std::string(32, '0')},
        {"stream", true}};
}

// Calls the responder without a server or client. In the qa case the evidence quotes the first six
// words of note 1; note 2 has only five and is quoted whole.
TEST(AskResponder, SpeaksTheProtocolOfEachMode) {
    const struct {
        std::string mode;
        std::string question;
        std::string reply;
    } cases[] = {
        {"qa", "where is the spare key?",
         "EVIDENCE: [1] \"The spare key is under the\" \u2014 from note 1\nYour note says: The "
         "spare key is under "
         "the.\nCITATIONS: 1\nFOLLOW-UPS: What else did I note about spare?"},
        {"qa_list", "when is the dentist?",
         "EVIDENCE: [2] \"Dentist on Friday at 2pm\" \u2014 from note 2\n- Dentist on Friday at "
         "2pm\nCITATIONS: "
         "2\nFOLLOW-UPS: What else did I note about dentist?"},
        {"qa", "what about the boat?", "Nada en tus notas."},
        {"summary", "recap my week",
         "- The spare key is under the blue flowerpot by the door\n- Dentist on Friday at "
         "2pm\nCITATIONS: 1, 2"},
        {"intent", "what is overdue?",
         R"({"exclude_terms":[],"intent":"overdue","rewritten_query":"what is overdue?"})"},
        {"fanout", "spare key", R"(["notes about spare key","spare key details","spare key"])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testing::AskRoutes::respond(body(c.mode, c.question)), c.reply) << c.mode;
}

TEST(AskResponder, StreamsInChunksOfOneToSevenCharacters) {
    testing::ServiceFake fake;
    // Nothing is scripted on the fake, so its responder answers this call.
    HttpLlmClient client(fake.base(), "token-1", std::make_shared<std::mutex>());
    std::vector<std::string> deltas;
    quorvane_ask::DeltaSink sink([&](std::string_view d) {
        deltas.emplace_back(d);
        // Returning false lets the stream go on; true would end the call early.
        return false;
    });
    const auto reply =
        client.stream({{kSystem, Role::System}, {"where is the spare key?", Role::User}},
                      LlmMode::Qa, {std::string(32, 'a')}, sink);
    ASSERT_TRUE(reply);
    // The question ids differ between the two requests, so equality also shows that the reply does
    // not depend on the id.
    EXPECT_EQ(*reply, testing::AskRoutes::respond(body("qa", "where is the spare key?")));
    // Must be fatal, since the loop below reads the first seven deltas.
    ASSERT_GT(deltas.size(), 10u);
    // size() counts bytes. The first seven chunks cover 1+2+…+7 = 28 characters, which end before
    // the reply's first non-ASCII dash, so bytes and characters agree here.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(deltas[i].size(), i + 1);
}

}  // namespace
}  // namespace quorvane::llm
