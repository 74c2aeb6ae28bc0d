// The keep-awake guard over the desktop's logind inhibitor, against
// python3-dbusmock's logind on a private system bus, and without one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "shell/headless/scripted_owner_check.hpp"
#include "shell/services/polkit_owner_check.hpp"
#include "sync_client/hub/keep_awake.hpp"
#include "test_support/private_bus.hpp"

namespace quorvane::sync_client {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PrivateBus;

constexpr const char* kLogind = "org.freedesktop.login1";

// The desktop's door, as the GTK platform holds it.
shell::PolkitOwnerCheck desktop_door;

// GoogleTest builds a fresh fixture for each test, so each test has a system bus of its own. A
// mock logind spawned in one test is therefore absent from the other, which is what lets the
// second test run without it.
class KeepAwakeLogind : public ::testing::Test {
protected:
    PrivateBus system{PrivateBus::Kind::System};

    // Whether logind's list of inhibitors holds `text`.
    bool listed(const std::string& text) {
        // The pipeline's status is that of grep, so 0 means a match, and a gdbus call that fails
        // prints no reply and reads as not listed. The text lands inside double quotes in the
        // shell and is then a grep pattern, so keep double quotes, dollar signs and backticks out
        // of it.
        return system.run({"/usr/bin/sh", "-c",
                           std::string("gdbus call --system --dest ") + kLogind +
                               " --object-path /org/freedesktop/login1 --method "
                               "org.freedesktop.login1.Manager.ListInhibitors | grep -q \"" +
                               text + "\""}) == 0;
    }
    bool inhibit_calls(int n) {
        // grep -o prints one line per match, so wc counts the idle:sleep arguments among the
        // recorded Inhibit calls.
        return system.run({"/usr/bin/sh", "-c",
                           std::string("test \"$(gdbus call --system --dest ") + kLogind +
                               " --object-path /org/freedesktop/login1 --method "
                               "org.freedesktop.DBus.Mock.GetMethodCalls Inhibit | grep -o idle:sleep | wc -l)\" = " +
                               std::to_string(n)}) == 0;
    }
};

TEST_F(KeepAwakeLogind, one_inhibitor_lives_as_long_as_the_guard) {
    ASSERT_TRUE(system.ready());
    system.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"});
    // The name must have an owner before the guard asks for its inhibitor, or the guard would come
    // back unheld as in the test below.
    ASSERT_TRUE(PrivateBus::wait_for([&] { return system.owned(kLogind); }, 20s));
    {
        auto awake = KeepAwake::begin(desktop_door, kClickedSyncCall);
        EXPECT_TRUE(awake.held());
        EXPECT_TRUE(inhibit_calls(1));
        EXPECT_TRUE(listed("'idle:sleep', 'Quorvane', 'A sync call the person clicked', 'block'"));
    }
    // The descriptor closed with the guard: logind drops the inhibitor.
    EXPECT_TRUE(PrivateBus::wait_for([&] { return !listed("idle:sleep"); }));
    // The mock's record keeps calls already over, so a count still at 1 shows that letting go made
    // no second Inhibit call.
    EXPECT_TRUE(inhibit_calls(1));
}

TEST_F(KeepAwakeLogind, without_logind_the_work_goes_on_unheld) {
    ASSERT_TRUE(system.ready());
    // No mock was spawned on this bus, so begin finds no logind and still returns a guard, one
    // that holds nothing.
    auto awake = KeepAwake::begin(desktop_door, kClickedSyncCall);
    EXPECT_FALSE(awake.held());
}

TEST(KeepAwakeHeadless, the_headless_door_records_its_holds) {
    shell::headless::ScriptedOwnerCheck door;
    {
        auto awake = KeepAwake::begin(door, kClickedSyncCall);
        EXPECT_TRUE(awake.held());
        EXPECT_EQ(door.sleep_held(), 1);
    }
    EXPECT_EQ(door.sleep_held(), 0);
    // sleep_holds is a history and outlasts the guard, while sleep_held has gone back to 0.
    EXPECT_EQ(door.sleep_holds(), std::vector<std::string>{"Quorvane: A sync call the person clicked"});
}

}  // namespace
}  // namespace quorvane::sync_client
