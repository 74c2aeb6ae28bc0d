// The voice capture state: empty (no capture running).
#pragma once

#include "app_context/stand_in_trail.hpp"

namespace quorvane::voice_spool {
class VoiceSpool;
}

namespace quorvane::voice {

struct VoiceState {
    // Stops the capture that records into `spool` and drops its take; no
    // capture runs through this state yet.
    void discard(voice_spool::VoiceSpool&) { app_context::stand_in_trail().note("voice::VoiceState::discard"); }
};

}  // namespace quorvane::voice
