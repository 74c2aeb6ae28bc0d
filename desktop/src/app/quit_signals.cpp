/*
 * Carries termination signals through a pipe to a detached thread, which holds each request until
 * the loop is ready and then asks the application to exit with status 0.
 */
#include "app/quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/quit_relay.hpp"
#include "panics/panics.hpp"

namespace quorvane::app {

namespace {

int g_quit_pipe[2] = {-1, -1};
std::atomic<bool> g_loop_ready{false};

// Only `write` is called here, as it is async-signal-safe; locking or allocating is not.
void on_quit_signal(int) {
    const char one = 1;
    (void)!::write(g_quit_pipe[1], &one, 1);
}

}  // namespace

void watch_quit_signals(std::shared_ptr<shell::AppHandle> app) {
    // The pipe has to exist before the handlers do; if it cannot be made, the signals keep their
    // earlier action.
    if (::pipe2(g_quit_pipe, O_CLOEXEC) != 0) return;
    struct sigaction action{};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    panics::spawn_named("quorvane-signals", [app] {
        relay_quit_requests(g_quit_pipe[0], [&app] {
            while (!g_loop_ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            app->request_exit(0);
        });
    }).detach();
}

void quit_signals_ready() { g_loop_ready = true; }

}  // namespace quorvane::app
