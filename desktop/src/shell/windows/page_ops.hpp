// The page-side operations of the shell itself ("area:verb": events, window
// chrome, zoom), checked against the calling window's grants before they run.
#pragma once

#include "shell/windows/app.hpp"

namespace quorvane::shell {

// True when `name` names a shell operation rather than a command.
bool is_page_operation(std::string_view name);

// Runs one operation and answers the call.
void run_page_operation(AppHandle& app, PageCall call);

}  // namespace quorvane::shell
