/*
 * Checks how alternative search phrasings are asked for and read back. The parser finds the list
 * inside a chatty reply and vets each item against the question, and the call wraps it so that a
 * failed request yields no phrasings instead of an error.
 */
#include "intent/fanout.hpp"

#include <gtest/gtest.h>

#include "intent/scripted_replies.hpp"

namespace quorvane_ask::intent::fanout {
namespace {

TEST(Fanout, KeepsThreeVettedPhrasingsInReplyOrder) {
    const std::string question = "what did the plumber quote for 2 radiators?";
    // The second item repeats the first apart from case, "3" is not in the question and the object
    // is no string. Three items are then kept, so "fifth" is never reached.
    const auto reply =
        "Here: [\" Plumber quote \", \"plumber QUOTE\", \"radiator 3 price\", {\"x\": 1}, \"2 "
        "radiators cost\","
        " \"heating repair estimate\", \"fifth\"] done";
    EXPECT_EQ(parse(reply, question), (std::vector<std::string>{"Plumber quote", "2 radiators cost",
                                                                "heating repair estimate"}));
}

TEST(Fanout, NumbersMustComeFromTheQuestion) {
    struct Case {
        const char* reply;
        const char* question;
        std::vector<std::string> kept;
    };
    // Numbers are compared whole, so 12 in the question does not permit "room 1". A list with
    // broken syntax yields nothing, not its readable part.
    const Case cases[] = {
        {R"(["room 12", "room 1", "room"])", "what is in room 12?", {"room 12", "room"}},
        {"[\"room \xD9\xA1\xD9\xA2\", \"room\"]",
         "what is in room 12?",
         {"room"}},  // Arabic-Indic digits
        {R"(["flight 7", "flight"])", "when is my flight?", {"flight"}},
        {R"(["a", "b"  "c"])", "q", {}},
        {R"({"phrasings": ["a"]})", "q", {"a"}},
        {R"(["", "   ", "ok"])", "q", {"ok"}},
        {"[[\"nested\"]", "q", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.reply, c.question), c.kept) << c.reply;
}

TEST(Fanout, PromptAndCall) {
    const auto sent = messages("wo ist der Schlüssel?");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].role, Role::System);
    // This pins the prompt's length in bytes, so an edit that changes it must update the number.
    EXPECT_EQ(sent[0].content.size(), 1014u);
    EXPECT_EQ(sent[1], (ChatMessage{"wo ist der Schlüssel?", Role::User}));

    testing::ScriptedReplies model;
    model.replies = {quorvane_support::fail(LlmError::offline()),
                     std::string(R"(["key location", "spare key"])")};
    EXPECT_TRUE(probes("q", model, {}).empty());
    EXPECT_EQ(probes("q", model, {}), (std::vector<std::string>{"key location", "spare key"}));
    EXPECT_EQ(model.sent.at(1).first, LlmMode::Fanout);
}

}  // namespace
}  // namespace quorvane_ask::intent::fanout
