// The notification server of the tests: python3-dbusmock's notification
// template on a private session bus, with its call log in a file. It can be
// stopped and started again (a new owner of the name), and its methods
// replaced while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/private_bus.hpp"

namespace quorvane::testing {

inline constexpr const char* kNoticeService = "org.freedesktop.Notifications";

class NoticeServer {
public:
    // `capabilities` as the template's parameter ("body actions"); empty
    // for its default list, which has "body-markup".
    NoticeServer(PrivateBus& bus, std::string capabilities)
        : bus_(bus), capabilities_(std::move(capabilities)) {}
    ~NoticeServer() { stop(); }
    void set_capabilities(std::string capabilities) { capabilities_ = std::move(capabilities); }

    // Each start logs to a file of its own.
    bool start() {
        log_ = bus_.folder() / ("notices-" + std::to_string(++starts_) + ".log");
        std::vector<std::string> argv = {
            "/usr/bin/python3",    "-m", "dbusmock",   "--session", "-t",
            "notification_daemon", "-l", log_.string()};
        if (!capabilities_.empty()) {
            argv.push_back("-p");
            argv.push_back("{\"capabilities\": \"" + capabilities_ + "\"}");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return PrivateBus::wait_for([&] { return bus_.owned(kNoticeService); },
                                    std::chrono::seconds(10));
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        PrivateBus::wait_for([&] { return !bus_.owned(kNoticeService); });
    }

    // Every Notify the server received, one log line each.
    std::vector<std::string> notifies() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            if (line.find(" Notify \"") != std::string::npos) lines.push_back(line);
        return lines;
    }

    // Replaces Notify with `code` (Python, as the mock runs it).
    bool replace_notify(const std::string& code) {
        return mock_call("AddMethod",
                         {"org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "u", code});
    }

    // Replaces CloseNotification with `code`.
    bool replace_close(const std::string& code) {
        return mock_call("AddMethod",
                         {"org.freedesktop.Notifications", "CloseNotification", "u", "", code});
    }

    // Sends ActionInvoked or NotificationClosed from the server.
    bool emit(const std::string& signal, const std::string& signature, const std::string& args) {
        return mock_call("EmitSignal", {"org.freedesktop.Notifications", signal, signature, args});
    }

private:
    bool mock_call(const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/gdbus",
                                         "call",
                                         "--session",
                                         "--dest",
                                         kNoticeService,
                                         "--object-path",
                                         "/org/freedesktop/Notifications",
                                         "--method",
                                         "org.freedesktop.DBus.Mock." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        return bus_.run(argv) == 0;
    }

    PrivateBus& bus_;
    std::string capabilities_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int starts_ = 0;
};

}  // namespace quorvane::testing
