// The diagnostic commands: saving the diagnostics archive, showing the log
// file in the file manager, and the page's own error reports and records.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::commands {

// "diag_save", "diag_show_log", "diag_webview_error" and "diag_event".
quorvane_support::Result<void, std::string> register_diagnostic_commands(
    dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::commands
