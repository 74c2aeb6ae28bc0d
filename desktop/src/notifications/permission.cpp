/*
 * Reads the alert permission and passes on its news; both functions take a null centre or
 * scheduler, so callers need no check first.
 */
#include "notifications/permission.hpp"

namespace quorvane::notifications {

AlertPermission read_permission(alert_center::AlertCenter* center) {
    return center ? center->permission() : AlertPermission::Unknown;
}

void ask_the_os(NotificationScheduler* scheduler, dispatch::EventSink& events) {
    events.emit("notifications:status", dispatch::EventTarget::all());
    if (scheduler) scheduler->reschedule();
}

}  // namespace quorvane::notifications
