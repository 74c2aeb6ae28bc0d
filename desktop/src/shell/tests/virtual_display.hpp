// A virtual X server of the test's own (Xvfb on a free display number),
// and small helpers to start and wait for programs beside it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/eventually.hpp"

extern char** environ;

namespace quorvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, a.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

class VirtualDisplay {
public:
    // The server picks a free display number itself and writes it to a
    // pipe (-displayfd): choosing by the sockets present would let two tests
    // started at once pick the same number and share one server.
    VirtualDisplay() {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
        // -terminate: the server ends when its last client leaves, so a
        // display handed over to GTK goes away with this process.
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x800x24",
                      "-nolisten", "tcp", "-terminate"});
        ::close(pipe[1]);
        std::string number;
        // A server sure to start, on a machine that may be busy.
        const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
        while (pid_ > 0 && number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            pollfd p{pipe[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipe[0]);
        if (number.find('\n') == std::string::npos) {
            stop();
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~VirtualDisplay() { stop(); }
    bool running() const { return pid_ > 0; }
    // Once GTK holds a connection the server must outlive it: stopping it
    // under a live connection ends this process (the display loss is fatal
    // to GTK and the web view). The server ends with the last client.
    void hand_over() { pid_ = -1; }
    const std::string& name() const { return display_; }
    // Ends the server now, under whatever clients it has.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        wait_for(pid_, 5s);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace quorvane::testing
