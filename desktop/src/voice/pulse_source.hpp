// The system's default input through the PulseAudio server (PipeWire's
// pulse server speaks the same protocol). The device is the server's default
// source, named by its description and opened in its own sample
// format and rate; a reader thread turns blocking reads of 20 ms into data
// callbacks. No server, no default source, or a default source that does not
// exist is "no input device"; a connection the server ends, or a source that
// vanishes, is the device-not-available error.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "voice/audio_source.hpp"

namespace quorvane::voice {

// `server` as PulseAudio spells it ("unix:/run/…/native"); none is the
// client's default (the environment's PULSE_SERVER, then the user's server).
std::shared_ptr<AudioSource> pulse_audio_source(std::optional<std::string> server = std::nullopt);

}  // namespace quorvane::voice
