// "set_global_shortcuts", "global_shortcuts_watchdog" and
// "assistive_tech_running", registered by the application's command table.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::shortcuts {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::shortcuts
