// app/: the application's assembly: the run, the set-up step and the table
// that wires every module's commands and the platform's services together.
// The application handle over a platform, with what the command handlers
// reach through the shared state registered beside it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::app {

// Builds the handle, registers it in `states` and every module's command
// handlers on `dispatcher`, then the process control and the file dialogs
// over it (a
// caller that registered its own first keeps them: the first registration
// wins). A handler registration that fails ends it there, with its error.
quorvane_support::Result<std::shared_ptr<shell::AppHandle>, std::string> build_app_handle(
    shell::Platform& platform, dispatch::StateRegistry& states, dispatch::EventSink& events,
    dispatch::Dispatcher& dispatcher, std::vector<std::string> args);

}  // namespace quorvane::app
