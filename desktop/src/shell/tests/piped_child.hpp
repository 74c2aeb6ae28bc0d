// A program started beside a test with its standard input and output on
// pipes, read line by line with a bounded wait; ended with the object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/tests/virtual_display.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::testing {

// The extra variables come first: getenv answers the first of a name.
class PipedChild {
public:
    PipedChild(std::vector<std::string> argv, std::vector<std::string> extra_env) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env = std::move(extra_env);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~PipedChild() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait_for(pid_, 5s);
        }
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& text) {
        [[maybe_unused]] const auto n = ::write(in_, text.data(), text.size());
    }
    void close_input() {
        ::close(in_);
        in_ = -1;
    }
    // One line of its output, without the newline; none after 5 s.
    std::optional<std::string> line() {
        // A line that is sure to come, from a program that may be slow to
        // start on a busy machine: the tests' one generous bound.
        const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
        while (buffer_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        const auto end = buffer_.find('\n');
        std::string one = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return one;
    }
    // Everything it writes until it ends.
    std::string rest() {
        std::string all = buffer_;
        char chunk[256];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }
    int wait() {
        const int status = wait_for(pid_, kWaitLimit);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace quorvane::testing
