/*
 * Checks assistive_tech_running on a private bus, first with no accessibility bus to ask and then
 * with a setting that changes between calls.
 */
#include "shell/services/assistive_tech.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support/private_bus.hpp"

namespace quorvane::shell::assistive_tech {
namespace {

using quorvane::testing::PrivateBus;

TEST(AssistiveTech, is_off_without_a_session_bus_or_without_the_accessibility_bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-bus", 1);
    // No session bus can be reached here; below there is one, but without the accessibility bus.
    // Both must read as off rather than as an error.
    EXPECT_FALSE(assistive_tech_running());
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    EXPECT_FALSE(assistive_tech_running());
}

TEST(AssistiveTech, follows_the_screen_reader_setting_of_the_accessibility_bus_at_every_call) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ready());
    ASSERT_TRUE(bus.start_accessibility_bus());
    const auto set = [&](const char* value) {
        return bus.run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                        "--object-path", "/org/a11y/bus", "--method",
                        "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                        "ScreenReaderEnabled", value});
    };
    EXPECT_FALSE(assistive_tech_running());
    // The same process asks before and after each change, so an answer remembered from an earlier
    // call would fail here.
    ASSERT_EQ(set("<true>"), 0);
    EXPECT_TRUE(assistive_tech_running());
    ASSERT_EQ(set("<false>"), 0);
    EXPECT_FALSE(assistive_tech_running());
}

}  // namespace
}  // namespace quorvane::shell::assistive_tech
