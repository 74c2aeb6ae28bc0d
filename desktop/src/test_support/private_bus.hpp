// A session bus of the test's own (dbus-daemon on a socket in a temporary
// folder), and programs started on it; both are ended with the object.
// The address is put in this process's environment for the code under test.
// A second one may stand in for the system bus: it is named by
// DBUS_SYSTEM_BUS_ADDRESS instead, and its programs see both addresses.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {

class PrivateBus {
public:
    enum class Kind { Session, System };

    explicit PrivateBus(Kind kind = Kind::Session)
        : variable_(kind == Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS"),
          flag_(kind == Kind::Session ? "--session" : "--system") {
        address_ = "unix:path=" + (folder_.path() / "bus").string();
        // The session configuration either way: its policy lets the test's
        // programs own any name.
        spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_});
        ::setenv(variable_.c_str(), address_.c_str(), 1);
        ready_ = wait_for([&] { return std::filesystem::exists(folder_.path() / "bus"); }) &&
                 wait_for([&] {
                     return run({"/usr/bin/gdbus", "call", flag_, "--dest",
                                 "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                 "--method", "org.freedesktop.DBus.GetId"}) == 0;
                 });
    }
    ~PrivateBus() {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
        ::unsetenv(variable_.c_str());
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    // "--session" or "--system", for gdbus and dbusmock.
    const std::string& flag() const { return flag_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Starts a program on the bus; it is ended with the bus.
    void spawn(const std::vector<std::string>& argv) { children_.push_back(start(argv)); }

    // Runs a program to its end and answers its exit status.
    int run(const std::vector<std::string>& argv) {
        const pid_t pid = start(argv);
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether a name on the bus has an owner.
    bool owned(const std::string& name) {
        return run({"/usr/bin/sh", "-c",
                    "gdbus call " + flag_ +
                        " --dest org.freedesktop.DBus --object-path "
                    "/org/freedesktop/DBus "
                    "--method org.freedesktop.DBus.NameHasOwner " +
                        name + " | grep -q true"}) == 0;
    }

    template <class F>
    static bool wait_for(F done, std::chrono::milliseconds limit = kWaitLimit) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Starts the accessibility bus and waits for its name. It also starts on
    // demand, but a first call that has to start it may outlast a short call
    // limit on a busy machine.
    bool start_accessibility_bus() {
        spawn({"/usr/libexec/at-spi-bus-launcher"});
        return wait_for([&] { return owned("org.a11y.Bus"); });
    }

private:
    pid_t start(const std::vector<std::string>& argv) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + folder_.path().string(),
            "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
            "XDG_RUNTIME_DIR=" + folder_.path().string(),
            "GSETTINGS_BACKEND=memory",
            variable_ + "=" + address_,
        };
        if (variable_ != "DBUS_SESSION_BUS_ADDRESS")
            if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + session);
        if (const char* display = std::getenv("DISPLAY"))
            env.push_back(std::string("DISPLAY=") + display);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::string variable_;
    std::string flag_;
    TempFolder folder_;
    std::string address_;
    std::vector<pid_t> children_;
    bool ready_ = false;
};

}  // namespace quorvane::testing
