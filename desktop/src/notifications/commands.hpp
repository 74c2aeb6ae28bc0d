// The reminder commands: "notifications_set_config", "notifications_status",
// "notifications_request_permission", "notifications_take_open" and
// "notifications_open_settings".
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::notifications {

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::notifications
