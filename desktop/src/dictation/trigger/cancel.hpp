// Cancelling the running dictation take when whatever drove it is gone: the
// machine going to sleep, the session locked or switched away, the pill's
// page loading again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dictation/history_store.hpp"
#include "shell/app.hpp"
#include "voice/voice_state.hpp"

namespace quorvane::dictation::trigger {

// Ends the dictation capture and removes its audio; answers the take it
// cancelled, none when no take was capturing.
std::optional<std::uint64_t> cancel_running_take(voice::VoiceState& voice,
                                                 const DictationState& dictation);

// The same on a thread of its own, so whoever noticed returns at once.
// Nothing runs without both states registered.
void cancel_off_thread(shell::AppHandle& app);

}  // namespace quorvane::dictation::trigger
