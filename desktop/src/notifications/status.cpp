/*
 * Turns the status into the JSON reply; `ordered_json` keeps keys in the order they were first
 * assigned, so moving a line in `to_json` changes the order in the reply.
 */
#include "notifications/status.hpp"

#include <string>

#include "notifications/alert_center/alert_center.hpp"

namespace quorvane::notifications {

nlohmann::ordered_json to_json(const NotificationStatusDto& status) {
    nlohmann::ordered_json out;
    out["supported"] = true;
    out["permission"] = std::string(alert_center::permission_word(status.permission));
    out["enabled"] = status.config.enabled;
    out["reminderHour"] = status.config.reminderHour;
    out["reminderMinute"] = status.config.reminderMinute;
    out["alertMinutes"] = status.config.alertMinutes;
    return out;
}

}  // namespace quorvane::notifications
