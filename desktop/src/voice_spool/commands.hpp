// The front end's commands over the voice-note queue ("voice_spool_*" but
// the two that reach the running capture, voice/spool_commands.hpp), the
// drain ticker "quorvane-voice-drain" and the focus hook, which both tell
// the page to drain the queue with "voice:drain".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"
#include "shell/platform.hpp"
#include "voice_spool/io_error.hpp"

namespace quorvane::voice_spool {

// Every 300 s, while the process lives, emits "voice:drain" when a backed
// off take has come due. Failing to start the thread is ignored.
void start_ticker(shell::AppHandle& app);
// One look of the ticker at `now_ms`: whether it emitted.
bool drain_if_due(shell::AppHandle& app, std::int64_t now_ms);

// The main window gaining focus emits "voice:drain"; nothing else does.
void on_window_event(shell::AppHandle& app, std::string_view label,
                     const shell::WindowEvent& event);

// Removes each listed take, going on after a failure; the last failure is
// the answer. Nothing happens when no voice-note spool is registered.
quorvane_support::Result<void, IoError> remove_waiting_at_press(
    shell::AppHandle& app, const std::vector<std::string>& ids);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::voice_spool
