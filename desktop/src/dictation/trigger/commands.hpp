// The trigger's commands: "dictation_trigger_refresh",
// "dictation_input_monitoring_request" (this desktop asks no question: it
// refreshes) and "dictation_open_input_monitoring_settings" (this desktop
// has no such settings pane); "dictation_pill_show" and
// "dictation_pill_hide".
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::dictation::trigger {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::dictation::trigger
