// A program started as a child with an environment of the test's choosing,
// its standard output on a pipe the test reads lines from and its standard
// error in a file. The child is killed (SIGKILL) when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::filesystem::path& stderr_path, const std::string& stdin_text = {}) {
        int out[2];
        int in[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        if (!stdin_text.empty() && ::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (in[0] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> a, e;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        if (::posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        if (in[0] >= 0) {
            ::close(in[0]);
            if (pid_ > 0) {
                const ssize_t wrote = ::write(in[1], stdin_text.data(), stdin_text.size());
                (void)wrote;
            }
            ::close(in[1]);
        }
    }
    ~ChildProcess() {
        kill(SIGKILL);
        if (out_ >= 0) ::close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line on standard output (without its line feed), or none when
    // the child closed it or `limit` passed first.
    std::optional<std::string> line(std::chrono::milliseconds limit) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string got = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return got;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200))) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(out_);
                out_ = -1;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends `signal` and reaps the child; answers its wait status (-1 when
    // it was already reaped or never ran).
    int kill(int signal) {
        if (pid_ <= 0 || reaped_) return -1;
        ::kill(pid_, signal);
        return wait();
    }

    // The wait status when the child has ended (and is reaped now); none
    // while it runs.
    std::optional<int> ended() {
        if (pid_ <= 0) return -1;
        if (reaped_) return status_;
        const pid_t got = ::waitpid(pid_, &status_, WNOHANG);
        if (got != pid_) return std::nullopt;
        reaped_ = true;
        return status_;
    }

    // Waits for the child to end on its own; answers its wait status.
    int wait() {
        if (pid_ <= 0 || reaped_) return status_;
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool reaped_ = false;
    int status_ = -1;
};

}  // namespace quorvane::testing
