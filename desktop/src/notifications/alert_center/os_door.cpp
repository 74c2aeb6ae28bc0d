/*
 * Connects the scheduler's alerts to the alert center. An alert goes down the full path first, and
 * the action-less fallback is tried only when that path reports Unavailable.
 */
#include "notifications/alert_center/os_door.hpp"

#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

std::string alert_title(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return "Reminder";
        case 2:
            return "To-do";
        default:
            return "Quorvane";
    }
}

void OsDoor::request_permission() {
    (void)app_.platform().emit("notifications:status", shell::Target::all(), "null");
    // Without a registered scheduler only the front end is told.
    if (auto scheduler = app_.states().get<NotificationScheduler>()) scheduler->reschedule();
}

bool OsDoor::post(const Planned& alert) {
    const std::string title = alert_title(alert.kind);
    switch (center_->post(alert.id, millis_of(alert.fire), title, alert.body)) {
        case alert_center::PostOutcome::Delivered:
            return true;
        case alert_center::PostOutcome::Refused:
            return false;
        case alert_center::PostOutcome::Unavailable:
            break;
    }
    // The alert whose rejection made the center unusable also arrives here, so it still gets its
    // fallback attempt.
    return center_->post_fallback(title, alert.body);
}

}  // namespace quorvane::notifications
