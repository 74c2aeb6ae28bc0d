// The reply of "notifications_status".
#pragma once

#include <nlohmann/json.hpp>

#include "notifications/alert_door.hpp"
#include "notifications/config.hpp"

namespace quorvane::notifications {

struct NotificationStatusDto {
    AlertPermission permission = AlertPermission::Unknown;
    RememberedConfig config;
};

// {"supported", "permission", "enabled", "reminderHour", "reminderMinute",
// "alertMinutes"} in that order; "supported" is always true.
nlohmann::ordered_json to_json(const NotificationStatusDto& status);

}  // namespace quorvane::notifications
