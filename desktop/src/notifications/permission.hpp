// The notification permission as the commands and hooks see it. On this
// desktop nobody is asked: a server that answers is the permission, and a
// request only hands the answer back (the front end is told, the scheduler
// woken), as a user's answer would.
#pragma once

#include "dispatch/events.hpp"
#include "notifications/alert_center/alert_center.hpp"
#include "notifications/alert_door.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

// Blocks up to two seconds; Unknown without an alert centre.
AlertPermission read_permission(alert_center::AlertCenter* center);

// The end of a permission request: "notifications:status" to every window,
// then the scheduler plans again (when there is one).
void ask_the_os(NotificationScheduler* scheduler, dispatch::EventSink& events);

}  // namespace quorvane::notifications
