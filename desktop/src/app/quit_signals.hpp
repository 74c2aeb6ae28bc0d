// A termination request from the session (logging out, `kill`) is a quit
// request like any other. The signals arrive on any thread (libraries start
// threads of their own before main), so the handler only writes one byte to
// a pipe that the watcher thread "quorvane-signals" turns into a quit request.
#pragma once

#include <memory>

#include "shell/windows/app.hpp"

namespace quorvane::app {

// Hears SIGTERM, SIGINT and SIGHUP from now on. A request that arrives
// before `quit_signals_ready` waits for it, so the quit flow sees every quit.
void watch_quit_signals(std::shared_ptr<shell::AppHandle> app);

// The loop ran the set-up: waiting requests go through.
void quit_signals_ready();

}  // namespace quorvane::app
