/*
 * Runs clean() against a fake HTTP provider and checks both the request that was sent and the
 * answer that came back. A test stores a setup and usually a key, scripts the fake's reply, runs,
 * and then reads the requests the fake recorded. word() folds a result into one string, so that
 * tables can compare cleaned texts and error codes alike. The later tests cover the time limit,
 * the cases where nothing may be sent, and a server that is gone.
 */
#include "cleanup/provider/request.hpp"
#include "cleanup/provider/tests/provider_fixture.hpp"
#include "provider_fake.hpp"

namespace quorvane::cleanup::provider::testing {
namespace {

using quorvane::testing::ProviderFake;
using quorvane::testing::ProviderReply;
using quorvane::testing::write_file;

// The presets with every hosted provider moved onto the fake.
class ProviderRunTest : public ProviderTest {
protected:
    // The order of these three members matters: fake_base is built from the running fake, and the
    // table's rows then hold views into fake_base, which must stay alive and unchanged as long as
    // the table is used.
    ProviderFake fake;
    std::string fake_base = fake.base();
    PresetTable table = [this] {
        PresetTable t = presets();
        for (Preset& row : t) {
            // Rows with an editable URL are left alone. Tests bring those providers to the fake
            // through the setup's own "url" instead.
            if (row.default_base && !row.url_editable)
                row.default_base = std::string_view(fake_base);
        }
        return t;
    }();

    // A setup file as a save writes it, with the fake's origin agreed to.
    void set_up(const char* provider, const std::string& url, const char* model = "m") {
        // Written directly rather than through a save, so a test can also store a setup that a
        // save might not accept. A case about an origin not agreed to writes its own file, because
        // this helper lists the fake's.
        write_file(setup_path(), nlohmann::json{{"provider", provider},
                                                {"url", url},
                                                {"model", model},
                                                {"noticed", {fake.origin()}}}
                                     .dump());
    }
    void key_for(const std::string& origin, const std::string& key = "sk-secret") {
        put_item(stored_key_text({origin, key}));
    }
    ProviderRun run(std::string_view text = "hello there",
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Each run makes a new object, so a setup or key changed between two runs is picked up. No
        // instructions are passed, which selects the built-in ones.
        return make(table, limit)->clean(text, std::nullopt);
    }
    static std::string word(const ProviderRun& r) {
        // The prefix keeps an empty cleaned text, "text:", apart from a failure, and a text that
        // happens to read "timeout" apart from the error of that name.
        return r.result ? "text:" + *r.result : std::string(r.result.error().code_word());
    }
};

TEST_F(ProviderRunTest, AChatRequestIsCompactWithItsKeysInByteOrderAndTheSystemFirst) {
    set_up("openai", "ignored for a fixed base");
    key_for(fake.origin());
    // The outer spaces are there to show that the reply is trimmed.
    fake.script(ProviderReply::chat("  Hello there.  "));
    const auto r = make(table)->clean("uh hello there", std::string("Be brief."));
    EXPECT_EQ(r.cleaner, "byok:openai");
    EXPECT_EQ(word(r), "text:Hello there.");

    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/v1/chat/completions");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-secret");
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body.dump(), sent[0].body);  // sorted keys, nothing between them
    EXPECT_EQ(body.size(), 2u);            // "messages" and "model" only
    EXPECT_EQ(body["model"], "m");
    // One system message, three example pairs and the transcript: 1 + 6 + 1 = 8, which puts the
    // transcript at index 7.
    ASSERT_EQ(body["messages"].size(), 8u);
    EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "Be brief."}}));
    EXPECT_EQ(body["messages"][1]["content"],
              "<dictation>\nuh so the the train leaves at nine um can you remind me what platform "
              "it is\n</dictation>");
    EXPECT_EQ(body["messages"][7],
              (nlohmann::json{{"role", "user"},
                              {"content", "<dictation>\nuh hello there\n</dictation>"}}));
}

TEST_F(ProviderRunTest, TheMessagesApiGetsItsVersionKeyAndAnOutputLimitThatGrowsWithTheText) {
    set_up("anthropic", "");
    key_for(fake.origin(), "sk-ant");
    struct Case {
        std::size_t bytes;
        int max_tokens;
    };
    // 10 bytes give 2 * 10 + 16 = 36. 3000 bytes would give 6016, so this case shows the upper
    // bound.
    for (const Case c : {Case{10, 36}, Case{3000, 4096}}) {
        fake.script(ProviderReply::messages({{{"type", "text"}, {"text", "Done."}}}));
        EXPECT_EQ(word(run(std::string(c.bytes, 'a'))), "text:Done.");
        const auto sent = fake.requests().back();
        EXPECT_EQ(sent.path, "/v1/messages");
        EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(sent.header("x-api-key"), "sk-ant");
        EXPECT_FALSE(sent.has_header("authorization"));
        const auto body = nlohmann::json::parse(sent.body);
        EXPECT_EQ(body.dump(), sent.body);
        EXPECT_EQ(body["max_tokens"], c.max_tokens);
        // One fewer than for chat completions, because the system text is a member of its own here
        // and not a message.
        EXPECT_EQ(body["messages"].size(), 7u);
        EXPECT_TRUE(body["system"].get<std::string>().starts_with("You clean up dictated text."));
        // The four members are "max_tokens", "messages", "model" and "system".
        EXPECT_EQ(body.size(), 4u);
    }
}

TEST_F(ProviderRunTest, ALocalServerWithoutAKeyIsCalledWithoutAuthorization) {
    set_up("ollama", fake.base());
    // No reply was scripted, so the fake gives its default answer, "ok".
    EXPECT_EQ(word(run()), "text:ok");
    EXPECT_FALSE(fake.requests().at(0).has_header("authorization"));
    // The key is added between two runs on the same setup, so the key alone accounts for the new
    // header.
    key_for(fake.origin(), "sk-local");
    EXPECT_EQ(word(run()), "text:ok");
    EXPECT_EQ(fake.requests().at(1).header("authorization"), "Bearer sk-local");
}

TEST_F(ProviderRunTest, StatusCodesAndRepliesBecomeTheirAnswers) {
    set_up("custom", fake.base());
    struct Case {
        const char* name;
        ProviderReply reply;
        std::string answer;
        // Stays 0 in the rows that leave it out: here only "provider_error" carries the HTTP
        // status, since the other codes already say what happened.
        std::uint16_t status = 0;
    };
    auto bad_utf8 = ProviderReply::chat("x");
    // The byte E9 followed by a quote is not valid UTF-8, while the JSON around it is well formed,
    // so the encoding is the only thing wrong with this reply.
    bad_utf8.body = R"({"choices":[{"message":{"content":"caf)" + std::string("\xE9") + R"("}}]})";
    // The 11 MiB row is otherwise an ordinary chat reply, so only its size can make it a bad one.
    // The last row shows that a blank reply is a success with an empty text, not an error.
    const Case cases[] = {
        {"redirect", ProviderReply::status_only(301), "provider_error", 301},
        {"server error", ProviderReply::status_only(500), "provider_error", 500},
        {"401", ProviderReply::status_only(401), "unauthorized"},
        {"403", ProviderReply::status_only(403), "unauthorized"},
        {"429", ProviderReply::status_only(429), "rate_limited"},
        {"cut", ProviderReply::chat("Half a sent", "length"), "output_cap"},
        {"thoughts", ProviderReply::chat("<think>plan it</think>\nX"), "text:X"},
        {"unclosed thoughts", ProviderReply::chat("<think>plan it"), "bad_reply"},
        {"only an opening", ProviderReply::chat("<think>"), "bad_reply"},
        {"thoughts not first", ProviderReply::chat(" So <think> stays"), "text:So <think> stays"},
        {"no choices", ProviderReply::raw(R"({"choices":[]})"), "bad_reply"},
        {"content not text", ProviderReply::raw(R"({"choices":[{"message":{"content":null}}]})"),
         "bad_reply"},
        {"not JSON", ProviderReply::raw("<html>busy</html>"), "bad_reply"},
        {"not UTF-8", bad_utf8, "bad_reply"},
        {"11 MiB", ProviderReply::chat(std::string(11 * 1024 * 1024, 'a')), "bad_reply"},
        {"empty", ProviderReply::chat("   "), "text:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script(c.reply);
        const auto r = run();
        EXPECT_EQ(r.cleaner, "byok:custom");
        EXPECT_EQ(word(r), c.answer);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(ProviderRunTest, AMessagesReplyKeepsOnlyItsTextBlocks) {
    set_up("anthropic", "");
    key_for(fake.origin());
    struct Case {
        const char* name;
        ProviderReply reply;
        std::string answer;
    };
    // The first row shows that a block of another type is skipped and that trimming happens after
    // joining: " A" and "B " give "AB". A reply without text blocks is an empty success, but
    // content that is not a list is a bad reply.
    const Case cases[] = {
        {"other block first",
         ProviderReply::messages({{{"type", "thinking"}, {"thinking", "hm"}},
                                  {{"type", "text"}, {"text", " A"}},
                                  {{"type", "text"}, {"text", "B "}}}),
         "text:AB"},
        {"no text block", ProviderReply::messages({{{"type", "tool_use"}}}), "text:"},
        {"cut", ProviderReply::messages({{{"type", "text"}, {"text", "A"}}}, "max_tokens"),
         "output_cap"},
        {"content not a list", ProviderReply::raw(R"({"content":"A"})"), "bad_reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script(c.reply);
        EXPECT_EQ(word(run()), c.answer);
    }
}

TEST_F(ProviderRunTest, TheWholeExchangeIsBoundedByTheLimit) {
    set_up("custom", fake.base());
    ProviderReply hang;
    hang.hang = true;
    ProviderReply late = ProviderReply::chat("late");
    late.delay = std::chrono::seconds(11);
    ProviderReply drip = ProviderReply::chat("a slow answer that keeps coming");
    drip.drip = std::chrono::milliseconds(100);
    // The three replies stall in different ways: one hangs, one starts after 11 seconds, and one
    // keeps sending at 100 ms intervals. The last would never trip a limit on idle time alone, so
    // it shows that the limit covers the whole exchange.
    for (const ProviderReply& reply : {hang, late, drip}) {
        fake.script(reply);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(word(run("hello", std::chrono::milliseconds(700))), "timeout");
        const auto took = std::chrono::steady_clock::now() - started;
        // The lower bound leaves 50 ms of slack under the 700 ms limit. The upper one is generous
        // for slow machines but still below the 11 seconds of the late reply, so waiting for that
        // reply would fail the test.
        EXPECT_GE(took, std::chrono::milliseconds(650));
        EXPECT_LT(took, std::chrono::seconds(8));
    }
}

TEST_F(ProviderRunTest, NothingIsSentWithoutAUsableSetupAndKey) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string cleaner;
        std::string answer;
    };
    // The cleaner names the provider as soon as a setup can be read, even if the run then stops;
    // without a setup it is plain "byok". In the key case the stored key belongs to an origin
    // other than the fake's, so it counts as no key.
    const Case cases[] = {
        {"no setup", [] {}, "byok", "not_set_up"},
        {"plain http edited in by hand", [this] { set_up("custom", "http://example.com/v1"); },
         "byok:custom", "not_set_up"},
        {"an origin never agreed to",
         [this] {
             write_file(setup_path(),
                        R"({"provider":"custom","url":"https://llm.example.org/v1","model":"m"})");
         },
         "byok:custom", "not_set_up"},
        {"the key of another origin",
         [this] {
             set_up("anthropic", "");
             key_for("https://api.openai.com");
         },
         "byok:anthropic", "no_key"},
        {"an unreadable keychain",
         [this] {
             set_up("openai", "");
             refuse(KeychainOp::Get);
         },
         "byok:openai", "keychain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setup, key and injected refusals all outlive an iteration, so each case starts by
        // clearing them. The result of removing the key is ignored because there may be none.
        fs::remove(setup_path());
        (void)keychain().remove(kService, kKeyItem);
        keychain().clear_failures();
        c.arrange();
        const auto r = run();
        EXPECT_EQ(r.cleaner, c.cleaner);
        EXPECT_EQ(word(r), c.answer);
    }
    // One check after the loop covers all the cases, as they share this fake and its list of
    // requests.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ProviderRunTest, AServerThatIsGoneIsUnreachable) {
    int port = 0;
    {
        // The inner fake lives just long enough to be given a port. Once it is destroyed nothing
        // listens there, so the connection fails.
        ProviderFake gone;
        port = gone.port();
    }
    // set_up lists the origin of the fixture's fake, not this port. The answer is still
    // "unreachable" rather than "not_set_up", so a loopback address needs no agreement.
    set_up("custom", "http://127.0.0.1:" + std::to_string(port) + "/v1");
    EXPECT_EQ(word(run()), "unreachable");
}

}  // namespace
}  // namespace quorvane::cleanup::provider::testing
