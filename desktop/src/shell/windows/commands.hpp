// The shell's own commands, registered with the dispatcher by the
// application's command table: "open_external", "show_main_settings",
// "app_flush_done", "quick_capture_fit" and "quick_capture_hide".
// Each reaches the desktop through the registered `AppHandle`.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::shell {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::shell
