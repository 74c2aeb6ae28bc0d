// The voice-note queue's commands that also reach the running voice note:
// "voice_spool_clear" ends it before the queue is emptied, and
// "voice_spool_selected_device" lifts its byte cap once every take is kept
// on this device. The rest of the queue's commands are voice_spool's own.
#pragma once

#include <string>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::voice {

quorvane_support::Result<void, std::string> register_spool_commands(
    dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::voice
