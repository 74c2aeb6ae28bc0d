// Registers every notebook command with the dispatcher from one table: the
// entry, list, trash and category commands, those on the notebook as a whole
// (info, open failure and retry, wipe, export, import) and the capture parse
// ("parse_capture" only when the parser pipeline is built). The set-up step
// calls it once the notebook is open (or closed: the commands then answer as
// commands whose state is missing).
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::commands {

// Fails with the dispatcher's refusal of the first name it would not take.
quorvane_support::Result<void, std::string> register_notebook_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::commands
