// Registers the command layer's notebook commands with the dispatcher from
// one table: the entry, list, trash and category commands and those on the
// notebook as a whole (info, open failure and retry, wipe). The set-up step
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
