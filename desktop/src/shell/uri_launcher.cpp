#include "shell/uri_launcher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "panics/panics.hpp"

extern char** environ;

namespace quorvane::shell {

namespace {

// The spawned child, or the start failure's text.
quorvane_support::Result<pid_t, std::string> spawn_child(std::vector<std::string> argv) {
    if (argv.empty()) return quorvane_support::fail(std::string("no program to start"));
    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions); e != 0)
        return quorvane_support::fail(std::string(std::strerror(e)));
    struct Cleanup {
        posix_spawn_file_actions_t* a;
        ~Cleanup() { posix_spawn_file_actions_destroy(a); }
    } cleanup{&actions};

    int e = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (e == 0) e = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (e == 0) e = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Descriptors opened without close-on-exec (by us or a library) must not
    // reach the handler either.
    if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (e != 0) return quorvane_support::fail(std::string(std::strerror(e)));

    posix_spawnattr_t attr;
    if (int a = posix_spawnattr_init(&attr); a != 0) return quorvane_support::fail(std::string(std::strerror(a)));
    // The child starts with default signal handling and an empty mask, not
    // whatever this process blocks for its own threads.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    e = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (e != 0) return quorvane_support::fail(std::string(std::strerror(e)));
    return pid;
}

// Reaping on a thread of its own: the handler may run for a while and
// nobody waits for what it does.
void reap_later(pid_t pid) {
    try {
        panics::spawn_named("quorvane-reaper", [pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the child is reaped as soon as it ends instead.
        int status = 0;
        waitpid(pid, &status, WNOHANG);
    }
}

}  // namespace

quorvane_support::Result<void, std::string> launch_with(const std::string& opener,
                                                       std::string_view link,
                                                       std::chrono::milliseconds answer_wait) {
    auto pid = spawn_child({opener, std::string(link)});
    if (!pid) return quorvane_support::fail(std::move(pid).error());
    constexpr auto kStep = std::chrono::milliseconds(10);
    const auto give_up = std::chrono::steady_clock::now() + answer_wait;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(*pid, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) continue;
        if (ended == *pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            return quorvane_support::fail(std::string("nothing on this desktop opens that link"));
        }
        if (ended < 0) return {};  // reaped elsewhere: nothing more to learn
        if (std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(kStep);
    }
    reap_later(*pid);
    return {};
}

quorvane_support::Result<void, std::string> launch_program(std::vector<std::string> argv) {
    auto pid = spawn_child(std::move(argv));
    if (!pid) return quorvane_support::fail(std::move(pid).error());
    reap_later(*pid);
    return {};
}

}  // namespace quorvane::shell
