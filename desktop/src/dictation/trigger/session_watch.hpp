// What the session's changes do to dictation: going to sleep, locking the
// session, switching it away or the screen saver coming on cancel the
// running take, so none runs unattended; waking, unlocking and switching
// back apply the trigger again, since the listener and the registrations
// may have been lost meanwhile.
#pragma once

#include <memory>

#include "dictation/trigger/host.hpp"
#include "shell/windows/app.hpp"
#include "shell/session_events.hpp"

namespace quorvane::dictation::trigger {

enum class SessionAct { Cancel, Rearm, Nothing };

SessionAct act_on(shell::SessionChange change);

// Hands the platform's session changes to `cancel_off_thread` and, on the
// loop thread, to the trigger's refresh.
void watch_session(shell::AppHandle& app, std::weak_ptr<TriggerHost> trigger);

}  // namespace quorvane::dictation::trigger
