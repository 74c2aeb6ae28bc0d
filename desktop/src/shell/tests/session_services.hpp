// The session's services for tests, from python3-dbusmock: its logind on a
// private bus standing in for the system bus (with our session "c1" and
// another, "c2"), and a screen saver on a private session bus. Calls and
// signals are asked of them through gdbus.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/private_bus.hpp"

namespace quorvane::testing {

inline constexpr const char* kLogind = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
inline constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
inline constexpr const char* kOurSession = "/org/freedesktop/login1/session/c1";
inline constexpr const char* kTheirSession = "/org/freedesktop/login1/session/c2";

class SessionServices {
public:
    SessionServices() {
        ::setenv("XDG_SESSION_ID", "c1", 1);
        if (!session.ready() || !system.ready()) return;
        system.spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"});
        session.spawn({"/usr/bin/python3", "-m", "dbusmock", "--session", kScreenSaver,
                       kScreenSaverPath, kScreenSaver});
        ready_ =
            PrivateBus::wait_for([&] { return system.owned(kLogind); }, std::chrono::seconds(10)) &&
            PrivateBus::wait_for([&] { return session.owned(kScreenSaver); },
                                 std::chrono::seconds(10));
        for (const char* id : {"c1", "c2"})
            ready_ =
                ready_ && call(system, kLogind, kLogindPath, "org.freedesktop.DBus.Mock.AddSession",
                               {id, "seat0", "1000", "someone", "true"}) == 0;
    }
    ~SessionServices() { ::unsetenv("XDG_SESSION_ID"); }
    bool ready() const { return ready_; }

    // gdbus's exit status.
    static int call(PrivateBus& bus, const std::string& dest, const std::string& path,
                    const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/gdbus", "call", bus.flag(), "--dest", dest,
                                         "--object-path",  path,   "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return bus.run(argv);
    }
    // logind's PrepareForSleep.
    bool prepare_for_sleep(bool sleeping) {
        return call(system, kLogind, kLogindPath, "org.freedesktop.DBus.Mock.EmitSignal",
                    {"org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                     sleeping ? "[<true>]" : "[<false>]"}) == 0;
    }

    PrivateBus session;
    PrivateBus system{PrivateBus::Kind::System};

private:
    bool ready_ = false;
};

}  // namespace quorvane::testing
