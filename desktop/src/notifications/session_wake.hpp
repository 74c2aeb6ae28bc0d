// The reminder thread sleeps on the monotonic clock, which stands still
// while the machine is suspended: after a resume its minute-long wait could
// still have most of a minute to run while alerts that fell due during the
// sleep wait to ring. So the desktop's session changes that bring the user
// back (the machine waking, our session unlocked or active again, the screen
// saver going off) wake the thread at once, as `reschedule` does.
#pragma once

#include <memory>

#include "notifications/scheduler.hpp"
#include "shell/session_events.hpp"

namespace quorvane::notifications {

// True for the changes after which the user may be back at the machine.
inline bool wakes_reminders(shell::SessionChange change) {
    using shell::SessionChange;
    switch (change) {
        case SessionChange::Woke:
        case SessionChange::Unlocked:
        case SessionChange::Active:
        case SessionChange::ScreenSaverOff:
            return true;
        case SessionChange::Sleeping:
        case SessionChange::Locked:
        case SessionChange::Inactive:
        case SessionChange::ScreenSaverOn:
            break;
    }
    return false;
}

// From now on, each such change from `events` wakes the scheduler's thread.
// The watch keeps no scheduler alive: once it is gone, changes do nothing.
inline void wake_on_return(shell::SessionEvents& events, const NotificationScheduler& scheduler) {
    std::weak_ptr<Shared> shared = scheduler.shared();
    events.watch([shared](shell::SessionChange change) {
        if (!wakes_reminders(change)) return;
        if (auto live = shared.lock()) live->bump();
    });
}

}  // namespace quorvane::notifications
