/*
 * Sends the provider commands through the dispatcher as JSON and checks their answers, refusals
 * included. SetUp registers the commands but supplies no ProviderCleanup, so a test that wants
 * them to work first calls states.manage(make()). call() returns the parsed answer, sets ok for
 * the assertion that follows, and keeps the raw text, which the last test searches for the key.
 */
#include "cleanup/provider/commands.hpp"

#include <fstream>

#include "cleanup/provider/tests/provider_fixture.hpp"
#include "provider_fake.hpp"

namespace quorvane::cleanup::provider::testing {
namespace {

using dispatch::testing::parsed;
using quorvane::testing::read_file;

class ProviderCommands : public ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        auto registered = register_commands(dispatcher);
        ASSERT_TRUE(registered) << registered.error();
    }
    // The answer's JSON, whether the command succeeded or failed.
    nlohmann::json call(const std::string& command,
                        const nlohmann::json& args = nlohmann::json::object()) {
        const auto sent = send(command, args.dump());
        // The raw text is kept, not the parsed value, so a later search sees exactly what was sent
        // out. ok holds the latest answer only and has to be checked before the next call.
        answers.push_back(sent.reply.json);
        ok = sent.reply.ok;
        return parsed(sent.reply);
    }
    std::vector<std::string> answers;
    bool ok = false;
};

const nlohmann::json kOllama{{"provider", "ollama"}, {"model", "m"}};

TEST_F(ProviderCommands, WithoutTheStateEveryCommandIsUnsupported) {
    const nlohmann::json unsupported{
        {"kind", "unsupported"},
        {"message", "unsupported: this build has no key store for an AI provider"}};
    EXPECT_EQ(call("cleanup_provider_status"), unsupported);
    EXPECT_FALSE(ok);
    // The form is a valid one, so the refusal can only come from the missing state.
    EXPECT_EQ(call("cleanup_provider_save", {{"form", kOllama}}), unsupported);
    EXPECT_EQ(call("cleanup_provider_remove"), unsupported);
}

TEST_F(ProviderCommands, AFormThatDoesNotReadIsRefusedBeforeAnyWork) {
    // With the state in place, the refusals below are about the arguments and not "unsupported".
    states.manage(make());
    struct Case {
        nlohmann::json args;
        const char* says;
    };
    // Each says is a fragment of the message. The first row also shows that null is accepted for
    // "url" and "key", as only "colour" is complained about; the second shows that provider names
    // are case-sensitive.
    const Case cases[] = {
        {{{"form",
           {{"provider", "ollama"},
            {"model", "m"},
            {"url", nullptr},
            {"key", nullptr},
            {"colour", "x"}}}},
         "unknown field `colour`"},
        {{{"form", {{"provider", "Ollama"}, {"model", "m"}}}}, "unknown variant `Ollama`"},
        {{{"form", {{"provider", "ollama"}}}}, "missing field `model`"},
        {{{"form", {{"provider", "ollama"}, {"model", 3}}}}, "invalid type"},
        {{{"form", {{"provider", "ollama"}, {"model", "m"}, {"url", 1}}}}, "invalid type"},
        {{{"form", "ollama"}}, "invalid type"},
        {nlohmann::json::object(), "missing required key form"},
        {{{"form", kOllama}, {"noticeAccepted", 5}}, "invalid args `noticeAccepted`"},
    };
    for (const Case& c : cases) {
        const auto answer = call("cleanup_provider_save", c.args);
        EXPECT_FALSE(ok) << c.args;
        ASSERT_TRUE(answer.is_string()) << answer;
        EXPECT_NE(answer.get<std::string>().find(c.says), std::string::npos) << answer;
    }
    EXPECT_FALSE(fs::exists(setup_path()));
    // A key given twice is refused by the payload reader itself.
    EXPECT_FALSE(
        send("cleanup_provider_save", R"({"form":{"provider":"ollama","model":"m","model":"n"}})")
            .reply.ok);
    // The form above is sent as raw text because a json object cannot hold "model" twice.
    EXPECT_FALSE(fs::exists(setup_path()));
}

// The key goes to the keychain and to the endpoint of its origin, nowhere else.
TEST_F(ProviderCommands, TheKeyReachesNoLogNoAnswerAndNoFile) {
    // Distinctive enough that finding it in a log or an answer cannot be a coincidence.
    const std::string key = "sk-RECOGNISABLE-7f3a9c";
    quorvane::testing::ProviderFake fake;
    states.manage(make());
    const nlohmann::json custom{
        {"provider", "custom"}, {"url", fake.base()}, {"model", "m"}, {"key", key}};

    EXPECT_EQ(call("cleanup_provider_save", {{"form", custom}})["kind"], "done");
    EXPECT_EQ(call("cleanup_provider_status")["saved"]["hasKey"], true);
    // Failing paths matter as much here, since an error message could quote its input. This one
    // fails in the keychain, the next on a key with a space in it, and the last on an unknown
    // field whose value is the key.
    refuse(KeychainOp::Set);
    EXPECT_EQ(call("cleanup_provider_save", {{"form", custom}})["code"], "keychain");
    keychain().clear_failures();
    auto bad = custom;
    bad["key"] = key + " x";
    EXPECT_EQ(call("cleanup_provider_save", {{"form", bad}})["code"], "invalid");
    bad["colour"] = key;
    call("cleanup_provider_save", {{"form", bad}});
    EXPECT_FALSE(ok);

    // clean() is called on the state directly, so these two runs add nothing to answers.
    auto state = states.get<ProviderCleanup>();
    fake.script(quorvane::testing::ProviderReply::status_only(401));
    const auto refused = state->clean("hello", std::nullopt);
    EXPECT_EQ(refused.result.error().code_word(), "unauthorized");
    const auto cleaned = state->clean("hello", std::nullopt);
    EXPECT_EQ(*cleaned.result, "ok");
    // One refused run and one that worked: the saves and the status call sent nothing to the
    // provider.
    ASSERT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(fake.requests()[1].header("authorization"), "Bearer " + key);
    // Read before the removal, which would leave no file to search.
    const std::string setup = read_file(setup_path());
    EXPECT_EQ(call("cleanup_provider_remove")["kind"], "done");

    // Where no log text is available, this part of the check is skipped.
    if (const auto logged = log_text()) {
        EXPECT_FALSE(logged->empty());
        EXPECT_EQ(logged->find(key), std::string::npos);
    }
    EXPECT_FALSE(setup.empty());
    EXPECT_EQ(setup.find(key), std::string::npos);
    for (const auto& answer : answers) EXPECT_EQ(answer.find(key), std::string::npos) << answer;
}

}  // namespace
}  // namespace quorvane::cleanup::provider::testing
