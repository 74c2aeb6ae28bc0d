// Where the sync client meets the windows around it.
//
// The main window gaining focus re-arms the recovery-wrap put-back and the
// account notices for the next pass, and, while the drive loop sits idle
// with the live stream down (so that no pass is near), asks for a pass at
// once: at most one such ask per 10 s, the check for something to drive on
// the blocking pool. Focus of any other window does nothing.
//
// The notebook-changed announcement ("data:changed" to every window once,
// then the reminders' reschedule) is installed by SyncState::spawn and
// raised by the cycle after a pass that changed notes; it names the notes
// when the pass changed nothing else.
#pragma once

#include <functional>
#include <string_view>

#include "dispatch/state_registry.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::sync_client {

// The application's window-event handler's share.
void on_window_event(shell::AppHandle& app, std::string_view label, const shell::WindowEvent& event);

// The same over the registered states; `blocking` runs the check for
// something to drive (the product's: the blocking pool, not waited for).
using RunBlocking = std::function<void(std::function<void()>)>;
void on_focus_event(const dispatch::StateRegistry& states, std::string_view label, const shell::WindowEvent& event,
                    const RunBlocking& blocking);

}  // namespace quorvane::sync_client
