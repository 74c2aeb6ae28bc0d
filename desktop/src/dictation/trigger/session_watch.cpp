/*
 * Sorts each session change into cancel, rearm or nothing, then cancels directly from the watcher
 * or posts the refresh to the platform's loop.
 */
#include "dictation/trigger/session_watch.hpp"

#include "dictation/trigger/escape.hpp"

namespace quorvane::dictation::trigger {

SessionAct act_on(shell::SessionChange change) {
    using shell::SessionChange;
    switch (change) {
        case SessionChange::Sleeping:
        case SessionChange::Locked:
        case SessionChange::Inactive:
        case SessionChange::ScreenSaverOn:
            return SessionAct::Cancel;
        case SessionChange::Woke:
        case SessionChange::Unlocked:
        case SessionChange::Active:
            return SessionAct::Rearm;
        // The screen saver going off changes nothing; a lock that came with it is answered by its
        // own Unlocked.
        case SessionChange::ScreenSaverOff:
            break;
    }
    return SessionAct::Nothing;
}

void watch_session(shell::AppHandle& app, std::weak_ptr<TriggerHost> trigger) {
    // The app is held by reference and must outlive the watch; the weak trigger is not kept alive
    // by it.
    app.platform().session_events().watch([&app, trigger](shell::SessionChange change) {
        switch (act_on(change)) {
            case SessionAct::Cancel:
                cancel_off_thread(app.states(), app.events());
                break;
            case SessionAct::Rearm:
                app.platform().post([trigger] {
                    // Locked when the job runs, so a host destroyed after the post is skipped.
                    if (auto live = trigger.lock()) live->refresh_trigger();
                });
                break;
            case SessionAct::Nothing:
                break;
        }
    });
}

}  // namespace quorvane::dictation::trigger
