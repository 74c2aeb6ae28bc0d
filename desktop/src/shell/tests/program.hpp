// The real program started as a child process, its folders in a temporary
// home, for behaviour only the whole program shows (start-up order, the
// single instance). Killed when the object goes.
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

namespace quorvane::testing {

// The constructor starts the child, first_line() reads what it prints, wait() collects its status,
// and the destructor ends whatever is still running. Copying is deleted because two owners would
// close the same pipe and kill the same process.
class Program {
public:
    // The child gets just the variables listed here, not the test's own environment, so the
    // folders they name all lie under `home`.
    Program(const std::filesystem::path& home, std::vector<std::string> args) {
        std::vector<std::string> env = {
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_STATE_HOME=" + (home / "state").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "PATH=/usr/bin:/bin",
        };
        std::filesystem::create_directories(home / "run");
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child; the duplicate made as descriptor 1
        // does not carry the flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // These arrays point into the strings of `argv` and `env`, which must stay unchanged until
        // the spawn returns. Both end in a null pointer, as exec requires.
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        if (posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        // After wait() has reaped the child its process id may be reused, so it must not be
        // signalled. An id of -1 is skipped too, since kill(-1) reaches every process the user may
        // signal.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    static std::filesystem::path path() {
        return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quorvane";
    }
    static bool built() { return std::filesystem::exists(path()); }

    // The first line on standard output, or empty after `limit`.
    std::string first_line(std::chrono::milliseconds limit) {
        std::string text;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            pollfd p{out_, POLLIN, 0};
            // Short polls bring the loop back to its deadline even while the child prints nothing.
            if (::poll(&p, 1, 50) <= 0) continue;
            char c[256];
            const ssize_t n = ::read(out_, c, sizeof c);
            if (n <= 0) break;
            text.append(c, static_cast<std::size_t>(n));
        }
        // "ready\nmore" gives "ready"; with no newline, find() gives npos and the whole text comes
        // back. Bytes read past the newline are dropped, so a later call cannot return them.
        return text.substr(0, text.find('\n'));
    }

    // The exit status, or -1 when it has not ended within `limit`.
    int wait(std::chrono::milliseconds limit) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A child ended by a signal is reported as a shell would: SIGKILL, number 9, gives
                // 128 + 9 = 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
};

}  // namespace quorvane::testing
