/*
 * Tests version parsing, the policy text, the window grants and the building of the context. The
 * first three call plain functions with fixed input. The last two go through the context thread,
 * once with the compiled version and once with a bad one that must end the process.
 */
#include <gtest/gtest.h>

#include "app_context/capabilities.hpp"
#include "app_context/context.hpp"
#include "app_context/security_policy.hpp"
#include "app_context/version.hpp"

namespace quorvane::app_context {
namespace {

TEST(AppContextVersion, semantic_versions_parse_and_malformed_ones_are_refused) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Some rows differ by one rule: "1.0.2-01" fails because a numeric pre-release part has a
    // leading zero, while "build.007" passes as build metadata. "1.0.0-alpha-1" shows that a later
    // dash belongs to the pre-release. The twenty nines exceed an unsigned 64-bit number.
    const Case cases[] = {
        {"1.0.2", true},         {"0.0.0", true},        {"10.20.30-rc.1+build.007", true},
        {"1.0.0-alpha-1", true}, {"1.0", false},         {"1.0.2.3", false},
        {"01.0.2", false},       {"1.0.2-", false},      {"1.0.2-rc..1", false},
        {"1.0.2-01", false},     {"v1.0.2", false},      {"", false},
        {"1.0.x", false},        {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
    auto v = parse_version("10.20.30-rc.1+build.007");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->pre_release, "rc.1");
    EXPECT_EQ(v->build, "build.007");
    // Writing the parsed parts back must give the input again, separators included.
    EXPECT_EQ(v->text(), "10.20.30-rc.1+build.007");
}

TEST(AppContextPolicy, nine_directives_come_in_their_fixed_order) {
    // Comparing the whole string means that a moved, added or dropped source fails the test, so a
    // policy change has to be repeated here.
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; img-src 'self' data: asset: http://asset.localhost; "
              "font-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
              "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
              "base-uri 'self'; frame-ancestors 'none'");
}

TEST(AppContextCapabilities, the_pill_only_exchanges_events) {
    struct Case {
        const char* window;
        const char* operation;
        bool allowed;
    };
    // The same operations appear for full windows and for the pill, so a grant given to the wrong
    // window shows up. An empty label is refused like any unknown one.
    const Case cases[] = {
        {"main", "window:minimize", true},
        {"quickcapture", "window:start_dragging", true},
        {"quickcapture", "notification:notify", true},
        {"main", "webview:set_zoom", true},
        {"dictation", "event:emit", true},
        {"dictation", "event:unlisten", true},
        {"dictation", "window:minimize", false},
        {"dictation", "window:start_dragging", false},
        {"dictation", "webview:set_zoom", false},
        {"dictation", "notification:notify", false},
        {"main", "window:set_size", false},  // not granted to anyone
        {"settings", "event:emit", false},   // unknown window
        {"", "event:emit", false},
        {"Main", "window:minimize", false},  // labels match exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(operation_allowed(c.window, c.operation), c.allowed) << c.window << " " << c.operation;
}

TEST(AppContextBuild, builds_on_its_own_thread_with_the_compiled_version) {
    // This also fails if the build is given a version that is not semantic.
    auto context = build_on_context_thread(compiled_version());
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->identity.version.text(), compiled_version());
    EXPECT_EQ(context->identity.product_name, "Quorvane");
    EXPECT_EQ(context->main_window.label, "main");
    EXPECT_FALSE(context->main_window.visible);
    EXPECT_EQ(context->content_security_policy, content_security_policy());
    // The length reveals a truncated key, but not one altered at the same length.
    EXPECT_EQ(context->updater.pubkey.size(), 152u);
}

TEST(AppContextBuildDeathTest, an_unparsable_version_exits_with_status_101_and_one_line) {
    // The statement runs in a child process, so its exit does not end the test run. The pattern
    // requires the rejected version text to appear in the message.
    EXPECT_EXIT(build_or_exit("1.0.two"), ::testing::ExitedWithCode(101),
                "^quorvane: the generated application context panicked during creation: .*1\\.0\\.two.*\n$");
}

}  // namespace
}  // namespace quorvane::app_context
