// The cost of posting alerts to the desktop's notification service: 20
// alerts posted in one pass through the alert centre, beside 20 runs of
// `notify-send` on the same bus, each as milliseconds per post.
//
// Run it on a session bus of its own; it starts python3-dbusmock's
// notification server there when no server holds the name:
//   dbus-run-session -- bench_notify [posts=20]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "notifications/alert_center/alert_center.hpp"
#include "shell/services/desktop_notifications.hpp"

// Times the same number of alerts by two routes, one after the other: through the alert centre
// inside this process, then by a child process for each alert. Both need a server that answers, so
// main probes for one first, starts one if none does, and returns 2 if that fails too. The server
// is launched without waiting, while each notify-send is waited for, so its time covers the
// child's whole life.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The path in argv[0] is used as it stands, with no PATH search. Taking argv by value keeps the
// strings alive while args points into them. Answers -1 when the spawn fails.
pid_t start(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int run(std::vector<std::string> argv) {
    const pid_t pid = start(std::move(argv));
    int status = 0;
    // The pid test must come first: waitpid(-1) would wait for any child, the notification server
    // among them.
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit code and counts as -1, so it can't pass for a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double ms_since(Clock::time_point began) {
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int posts = argc > 1 ? std::atoi(argv[1]) : 20;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 2;
    }
    quorvane::shell::DesktopNotifications service([](std::function<void()> task) { task(); });
    quorvane::notifications::alert_center::AlertCenter center(service);
    pid_t server = -1;
    if (!service.server_answers()) {
        server =
            start({"/usr/bin/python3", "-m", "dbusmock", "--session", "-t", "notification_daemon"});
        // Up to 500 pauses of 20 ms, about 10 s plus the probes' own time.
        for (int i = 0; i < 500 && !service.server_answers(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!service.server_answers()) {
        std::fprintf(stderr, "no notification server answers\n");
        return 2;
    }
    (void)service.capabilities();  // asked once per server, as the first alert would

    const auto ours = Clock::now();
    int delivered = 0;
    for (int i = 0; i < posts; ++i) {
        const std::string body = "Bench alert " + std::to_string(i);
        delivered +=
            center.post("3F2504E0-4F89-41D3-9A0C-0305E82C3301", 1700000000000 + i, "Reminder",
                        body) == quorvane::notifications::alert_center::PostOutcome::Delivered;
    }
    const double ours_ms = ms_since(ours);

    const auto theirs = Clock::now();
    int sent = 0;
    for (int i = 0; i < posts; ++i)
        sent += run({"/usr/bin/notify-send", "-a", "Quorvane", "Reminder",
                     "Bench alert " + std::to_string(i)}) == 0;
    const double theirs_ms = ms_since(theirs);

    std::printf("alert centre: %d of %d delivered, %.3f ms per post\n", delivered, posts,
                ours_ms / posts);
    std::printf("notify-send:  %d of %d sent, %.3f ms per post\n", sent, posts, theirs_ms / posts);
    // Stays -1 when a server was already answering, so only one started here is stopped and
    // reaped.
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return delivered == posts && sent == posts ? 0 : 1;
}
