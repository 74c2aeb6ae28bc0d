/*
 * Runs page operations against a headless platform that records its calls, so a test can check
 * both the reply and what reached the platform. Each test goes through one helper that builds the
 * call and hands back its reply.
 */
#include "shell/windows/page_ops.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dispatch/events.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"

namespace quorvane::shell {
namespace {

std::string arrays_nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct Answer {
    bool ok = false;
    std::string json;
};

class PageOps : public ::testing::Test {
protected:
    // The reply writes into a local, so it must come before run_page_operation returns. Without
    // one the answer stays not ok, with empty JSON.
    Answer run(std::string command, std::string args_json) {
        Answer answer;
        PageCall call;
        call.command = std::move(command);
        call.args_json = std::move(args_json);
        call.window = "main";
        call.reply = [&answer](bool ok, std::string json) { answer = {ok, std::move(json)}; };
        run_page_operation(app, std::move(call));
        return answer;
    }

    headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::NullEventSink events;
    // Built from the three members above, so it has to stay declared after them.
    AppHandle app{platform, states, events, {}};
};

TEST_F(PageOps, an_emit_too_deep_malformed_or_ambiguous_is_refused_and_sends_nothing) {
    // The arguments object is one level, so a payload of 255 arrays is the
    // deepest document allowed.
    const std::string ok_payload = arrays_nested(255);
    ASSERT_TRUE(run("event:emit", R"({"event":"e","payload":)" + ok_payload + "}").ok);
    EXPECT_EQ(platform.calls(), std::vector<std::string>{"emit e * " + ok_payload});

    // The first is one level over the limit: 256 arrays inside the arguments object make 257.
    const std::string refused[] = {
        R"({"event":"e","payload":)" + arrays_nested(256) + "}",
        R"({"event":"e","payload":)" + arrays_nested(100000) + "}",
        R"({"event":"e","payload":[)",
        R"({"event":"e","event":"f","payload":1})",
    };
    for (const auto& args : refused) {
        // Drops the accepted emit's record, so an entry found below can only come from this
        // refused one.
        platform.clear_calls();
        const Answer answer = run("event:emit", args);
        EXPECT_FALSE(answer.ok) << args.substr(0, 40);
        EXPECT_NE(answer.json.find("invalidArgument"), std::string::npos) << answer.json;
        EXPECT_TRUE(platform.calls().empty()) << args.substr(0, 40);
    }
}

}  // namespace
}  // namespace quorvane::shell
