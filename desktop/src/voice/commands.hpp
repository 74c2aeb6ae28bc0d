// The voice-note commands ("voice_start", "voice_stop", "voice_cancel",
// "voice_close"), the microphone permission commands, "host_languages" and
// the queue's commands that reach the running note (voice/spool_commands.hpp).
#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::voice {

// 36 characters, "-" at 8, 13, 18 and 23, hexadecimal of either case elsewhere.
bool is_uuid(std::string_view id) noexcept;

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::voice
