// The front end's four usage-counter commands.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::telemetry {

// "telemetry_first_use", "telemetry_record", "telemetry_set_share" and
// "telemetry_status"; each answers the shell's missing-state error when the
// counters were never created.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::telemetry
