// Session changes against python3-dbusmock's logind and screen saver on
// private buses, each asked to send its signals.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "shell/services/desktop_session_events.hpp"
#include "shell/tests/session_services.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PrivateBus;

using quorvane::testing::kLogind;
using quorvane::testing::kLogindPath;
using quorvane::testing::kScreenSaver;
using quorvane::testing::kScreenSaverPath;
constexpr const char* kOurs = quorvane::testing::kOurSession;
constexpr const char* kTheirs = quorvane::testing::kTheirSession;

// Connects one watcher to the mock services and gathers what it reports in `heard`. Tests trigger
// a signal through call(), then compare the list that wait() returns.
class SessionOnBuses : public ::testing::Test {
protected:
    void SetUp() override {
        // The services have to be up before the watcher is built, as it is handed no bus.
        ASSERT_TRUE(services.ready());
        events = std::make_unique<DesktopSessionEvents>();
        // The callback runs while the test thread is blocked in wait(), so `heard` is touched
        // under the mutex.
        events->watch([this](SessionChange change) {
            std::lock_guard lock(mutex);
            heard.push_back(change);
            arrived.notify_all();
        });
    }

    // Tests take 0 as success; anything else means that the mock was not reached or refused the
    // call.
    int call(PrivateBus& bus, const std::string& dest, const std::string& path,
             const std::string& method, const std::vector<std::string>& args) {
        return quorvane::testing::SessionServices::call(bus, dest, path, method, args);
    }

    // Waits for `count` changes; answers what arrived by then.
    std::vector<SessionChange> wait(std::size_t count) {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping, so changes that arrived earlier count at once.
        // On a timeout the shorter list is returned and the caller's comparison fails, showing
        // what did arrive.
        arrived.wait_for(lock, quorvane::testing::kWaitLimit, [&] { return heard.size() >= count; });
        return heard;
    }

    quorvane::testing::SessionServices services;
    // These references are bound to members of `services`, so they must be declared after it.
    PrivateBus& session = services.session;
    PrivateBus& system = services.system;
    std::unique_ptr<DesktopSessionEvents> events;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SessionChange> heard;
};

// Sends the signals one at a time and checks the whole history after each. The third step, for
// example, expects Sleeping, Woke, Locked, so a missing, repeated or misread change shows at the
// step that caused it.
TEST_F(SessionOnBuses, each_signal_is_heard_as_its_change) {
    struct Case {
        const char* what;
        // Picks the bus: logind is called on the system bus, the screen saver on the session bus.
        bool on_system;
        const char* dest;
        const char* path;
        const char* method;
        std::vector<std::string> args;
        SessionChange change;
    };
    // The cases keep bare pointers into these two strings, so both must outlive the array.
    // EmitSignal takes an interface, a signal name, a type signature and the values;
    // UpdateProperties takes an interface and the properties to change, and announces them.
    const std::string emit = "org.freedesktop.DBus.Mock.EmitSignal";
    const std::string update = "org.freedesktop.DBus.Mock.UpdateProperties";
    const Case cases[] = {
        {"sleep",
         true,
         kLogind,
         kLogindPath,
         emit.c_str(),
         {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<true>]"},
         SessionChange::Sleeping},
        {"wake",
         true,
         kLogind,
         kLogindPath,
         emit.c_str(),
         {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<false>]"},
         SessionChange::Woke},
        {"lock",
         true,
         kLogind,
         kOurs,
         "org.freedesktop.login1.Session.Lock",
         {},
         SessionChange::Locked},
        {"unlock",
         true,
         kLogind,
         kOurs,
         "org.freedesktop.login1.Session.Unlock",
         {},
         SessionChange::Unlocked},
        {"switched away",
         true,
         kLogind,
         kOurs,
         update.c_str(),
         {"org.freedesktop.login1.Session", "{'Active': <false>}"},
         SessionChange::Inactive},
        {"switched back",
         true,
         kLogind,
         kOurs,
         update.c_str(),
         {"org.freedesktop.login1.Session", "{'Active': <true>}"},
         SessionChange::Active},
        {"screen saver on",
         false,
         kScreenSaver,
         kScreenSaverPath,
         emit.c_str(),
         {kScreenSaver, "ActiveChanged", "b", "[<true>]"},
         SessionChange::ScreenSaverOn},
        {"screen saver off",
         false,
         kScreenSaver,
         kScreenSaverPath,
         emit.c_str(),
         {kScreenSaver, "ActiveChanged", "b", "[<false>]"},
         SessionChange::ScreenSaverOff},
    };
    std::vector<SessionChange> expected;
    for (const Case& c : cases) {
        ASSERT_EQ(call(c.on_system ? system : session, c.dest, c.path, c.method, c.args), 0)
            << c.what;
        expected.push_back(c.change);
        // Waiting before the next signal goes out ties each change to its own case.
        EXPECT_EQ(wait(expected.size()), expected) << c.what;
    }
}

// Three events must stay silent: a lock of the other session, that session going inactive, and a
// property of our own session other than Active. Silence cannot be waited for, so a change that
// must be heard is sent last.
TEST_F(SessionOnBuses, another_sessions_lock_and_other_properties_are_not_ours) {
    ASSERT_EQ(call(system, kLogind, kTheirs, "org.freedesktop.login1.Session.Lock", {}), 0);
    ASSERT_EQ(call(system, kLogind, kTheirs, "org.freedesktop.DBus.Mock.UpdateProperties",
                   {"org.freedesktop.login1.Session", "{'Active': <false>}"}),
              0);
    ASSERT_EQ(call(system, kLogind, kOurs, "org.freedesktop.DBus.Mock.UpdateProperties",
                   {"org.freedesktop.login1.Session", "{'IdleHint': <true>}"}),
              0);
    // The bus delivers in order: once this arrives, the others would have.
    ASSERT_EQ(call(system, kLogind, kOurs, "org.freedesktop.login1.Session.Lock", {}), 0);
    // The whole list is compared, so an Inactive let through from either property update would
    // stand before Locked and fail the test.
    EXPECT_EQ(wait(1), (std::vector<SessionChange>{SessionChange::Locked}));
}

// Adding a watcher must not replace the one from the fixture, and watchers are called in the order
// they were added.
TEST_F(SessionOnBuses, a_second_watcher_hears_every_change_after_the_first) {
    std::vector<SessionChange> second;
    std::size_t first_had = 0;
    events->watch([&](SessionChange change) {
        std::lock_guard lock(mutex);
        // Notes how many changes the first watcher has at this moment. It is overwritten on each
        // change: 1 after the sleep and 2 after the wake. Were the second watcher called first,
        // the wake would leave 1.
        first_had = heard.size();
        second.push_back(change);
        arrived.notify_all();
    });
    ASSERT_TRUE(services.prepare_for_sleep(true));
    ASSERT_TRUE(services.prepare_for_sleep(false));
    // The lock is taken after both signals are sent, as the callbacks need it to record them, and
    // is then held through the checks, which read what the callbacks write.
    std::unique_lock lock(mutex);
    // Waiting on `second` is enough for both lists, since the first watcher has recorded a change
    // by the time the second one hears it.
    arrived.wait_for(lock, quorvane::testing::kWaitLimit, [&] { return second.size() >= 2; });
    const std::vector<SessionChange> both = {SessionChange::Sleeping, SessionChange::Woke};
    EXPECT_EQ(second, both);
    EXPECT_EQ(heard, both);
    EXPECT_EQ(first_had, 2u);  // the first watcher had already heard the wake
}

}  // namespace
}  // namespace quorvane::shell
