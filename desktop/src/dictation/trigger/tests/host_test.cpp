/*
 * Drives a TriggerHost over a scripted platform and checks its status, the registered hot keys and
 * the events sent to the pages. Settings and refreshes go through on_loop, because the host turns
 * down changes made on another thread. Listener results arrive from a thread of their own, so
 * those checks wait.
 */
#include "dictation/trigger/host.hpp"

#include <gtest/gtest.h>

#include "dictation/trigger/tests/trigger_host_fixture.hpp"

namespace quorvane::dictation::trigger {
namespace {

using namespace std::chrono_literals;
using single_key::SingleKey;

TEST_F(TriggerHostTest, a_single_key_is_proved_by_its_listener_and_its_tap_reaches_the_pill) {
    // Without this the platform does not allow listening, and the key would stay on the fallback
    // as in the next test.
    platform.scripted_modifiers().allow(true);
    const TriggerStatus first =
        on_loop([&] { return host->settings_changed(Setting::of_key(SingleKey::Fn)); });
    EXPECT_EQ(first.tap, "proving");
    EXPECT_EQ(first.active, "fallback");
    EXPECT_TRUE(platform.hot_keys().registered("Alt+Shift+Space"));

    // The first release with nothing held proves the listener.
    platform.scripted_modifiers().press(true);
    // This one press and release does two jobs: it proves the listener and reaches the pill as a
    // tap.
    platform.scripted_modifiers().press(false);
    ASSERT_TRUE(wait_for([&] { return host->status().active == "singleKey"; }));
    EXPECT_FALSE(platform.hot_keys().registered("Alt+Shift+Space"));
    // The first event told of the key being proved, the second tells of it in force.
    ASSERT_TRUE(wait_for([&] { return events("dictation:trigger").size() == 2; }));
    EXPECT_EQ(
        events("dictation:trigger").back().payload,
        R"({"active":"singleKey","singleKey":"fn","permission":"granted","tap":"ok","refused":null})");

    // The edges reach the pill from the listener's thread, after the status.
    ASSERT_TRUE(wait_for([&] { return events("dictation:release").size() == 1; }));
    const auto edges = events("dictation:p");
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].target, "dictation");
    EXPECT_NE(edges[0].payload.find(R"("tap":true)"), std::string::npos) << edges[0].payload;
    const auto releases = events("dictation:release");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].target, "dictation");
    EXPECT_NE(releases[0].payload.find(R"("tap":false)"), std::string::npos);
}

TEST_F(TriggerHostTest, without_listening_the_fallback_alone_is_registered) {
    const TriggerStatus status =
        on_loop([&] { return host->settings_changed(Setting::of_key(SingleKey::Fn)); });
    EXPECT_EQ(
        status.to_json().dump(),
        R"({"active":"fallback","singleKey":"fn","permission":"not_granted","tap":"off","refused":null})");
    EXPECT_EQ(platform.hotkeys(), (std::vector<std::string>{"Alt+Shift+Space"}));
    // No listener may be started while listening is not allowed.
    EXPECT_EQ(platform.scripted_modifiers().running(), 0u);
    // A refresh that finds nothing new emits nothing.
    on_loop([&] { return host->refresh_trigger(); });
    // The one event comes from the settings change above.
    EXPECT_EQ(events("dictation:trigger").size(), 1u);
}

TEST_F(TriggerHostTest, a_change_off_the_loop_thread_changes_nothing) {
    // Called straight from the test's thread: the status stays at "none", no key is registered,
    // and the log line is the only trace.
    const TriggerStatus status = host->settings_changed(Setting::of_combo("Control+Shift+D"));
    EXPECT_EQ(status.active, "none");
    EXPECT_TRUE(platform.hotkeys().empty());
    EXPECT_NE(log().find("trigger_change_off_main_thread"), std::string::npos);
}

TEST_F(TriggerHostTest, the_combination_drives_edges_and_a_change_while_down_releases_once) {
    on_loop([&] { return host->settings_changed(Setting::of_combo("Control+Shift+D")); });
    ASSERT_TRUE(platform.press_hotkey("Control+Shift+D", shell::KeyEdge::Pressed));
    // A held key repeats its press; without a release in between it must not send a second event.
    ASSERT_TRUE(platform.press_hotkey("Control+Shift+D", shell::KeyEdge::Pressed));  // a repeat
    EXPECT_EQ(events("dictation:press").size(), 1u);
    // New settings come after every global shortcut was given back.
    on_loop([&] {
        // Control+Shift+D is still down here and its own release can no longer arrive, so the host
        // has to send the release when the settings change.
        platform.hot_keys().unregister_all();
        return host->settings_changed(Setting::of_combo("Control+Shift+E"));
    });
    EXPECT_EQ(events("dictation:release").size(), 1u);
    // False because nothing is registered under the old combination any more, so the count below
    // stays at one.
    EXPECT_FALSE(platform.press_hotkey("Control+Shift+D", shell::KeyEdge::Released));
    EXPECT_EQ(events("dictation:release").size(), 1u);
}

}  // namespace
}  // namespace quorvane::dictation::trigger
