// The commands that act on the notebook as a whole: "notebook_info",
// "notebook_open_failure", "notebook_open_retry", "data_wipe",
// "parse_capture", "notebook_export" and "notebook_import".
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::notebook_level {

dispatch::Answer notebook_info(dispatch::Invocation& call);
dispatch::Answer notebook_open_failure(dispatch::Invocation& call);
dispatch::Answer notebook_open_retry(dispatch::Invocation& call);
dispatch::Answer data_wipe(dispatch::Invocation& call);

// Registers the commands above with those of the export, the import and the
// capture parse ("parse_capture" only when the parser pipeline is built).
quorvane_support::Result<void, std::string> register_notebook_level_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::notebook_level
