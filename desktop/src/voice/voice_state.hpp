// The voice capture state: empty (no capture running).
#pragma once

namespace quorvane::voice {

struct VoiceState {};

}  // namespace quorvane::voice
