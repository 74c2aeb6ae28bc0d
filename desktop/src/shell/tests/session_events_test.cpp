// Session changes against python3-dbusmock: its logind on a private bus
// standing in for the system bus, and a screen saver on a private session
// bus, each asked to send its signals.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "shell/desktop_session_events.hpp"
#include "test_support/private_bus.hpp"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PrivateBus;

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kOurs = "/org/freedesktop/login1/session/c1";
constexpr const char* kTheirs = "/org/freedesktop/login1/session/c2";

class SessionOnBuses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.ready());
        ASSERT_TRUE(system.ready());
        ::setenv("XDG_SESSION_ID", "c1", 1);
        system.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"});
        session.spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", kScreenSaver,
                       "/org/freedesktop/ScreenSaver", kScreenSaver});
        ASSERT_TRUE(PrivateBus::wait_for([&] { return system.owned(kLogind); }, 10s));
        ASSERT_TRUE(PrivateBus::wait_for([&] { return session.owned(kScreenSaver); }, 10s));
        for (const char* id : {"c1", "c2"})
            ASSERT_EQ(call(system, kLogind, "/org/freedesktop/login1",
                           "org.freedesktop.DBus.Mock.AddSession",
                           {id, "seat0", "1000", "someone", "true"}),
                      0);
        events = std::make_unique<DesktopSessionEvents>();
        events->watch([this](SessionChange change) {
            std::lock_guard lock(mutex);
            heard.push_back(change);
            arrived.notify_all();
        });
    }
    void TearDown() override {
        events.reset();
        ::unsetenv("XDG_SESSION_ID");
    }

    static int call(PrivateBus& bus, const std::string& dest, const std::string& path,
                    const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/gdbus", "call", bus.flag(), "--dest", dest,
                                         "--object-path",  path,   "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return bus.run(argv);
    }

    // Waits for `count` changes; answers what arrived by then.
    std::vector<SessionChange> wait(std::size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, 5s, [&] { return heard.size() >= count; });
        return heard;
    }

    PrivateBus session;
    PrivateBus system{PrivateBus::Kind::System};
    std::unique_ptr<DesktopSessionEvents> events;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SessionChange> heard;
};

TEST_F(SessionOnBuses, each_signal_is_heard_as_its_change) {
    struct Case {
        const char* what;
        bool on_system;
        const char* dest;
        const char* path;
        const char* method;
        std::vector<std::string> args;
        SessionChange change;
    };
    const std::string emit = "org.freedesktop.DBus.Mock.EmitSignal";
    const std::string update = "org.freedesktop.DBus.Mock.UpdateProperties";
    const Case cases[] = {
        {"sleep",
         true,
         kLogind,
         "/org/freedesktop/login1",
         emit.c_str(),
         {"org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<true>]"},
         SessionChange::Sleeping},
        {"wake",
         true,
         kLogind,
         "/org/freedesktop/login1",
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
         "/org/freedesktop/ScreenSaver",
         emit.c_str(),
         {kScreenSaver, "ActiveChanged", "b", "[<true>]"},
         SessionChange::ScreenSaverOn},
        {"screen saver off",
         false,
         kScreenSaver,
         "/org/freedesktop/ScreenSaver",
         emit.c_str(),
         {kScreenSaver, "ActiveChanged", "b", "[<false>]"},
         SessionChange::ScreenSaverOff},
    };
    std::vector<SessionChange> expected;
    for (const Case& c : cases) {
        ASSERT_EQ(call(c.on_system ? system : session, c.dest, c.path, c.method, c.args), 0)
            << c.what;
        expected.push_back(c.change);
        EXPECT_EQ(wait(expected.size()), expected) << c.what;
    }
}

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
    EXPECT_EQ(wait(1), (std::vector<SessionChange>{SessionChange::Locked}));
}

}  // namespace
}  // namespace quorvane::shell
