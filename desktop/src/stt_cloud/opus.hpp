// The preferred upload encoding: speech as Opus at 32 kbit/s in 20 ms
// frames, in one Ogg stream (serial 1) laid out as the service expects:
// each header alone on its page, then a page closed after every second of
// audio, and a last packet whose granule position ends the audio exactly.
#pragma once

#include <span>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::stt_cloud::opus {

// 16 kHz mono samples in [-1, 1]; the error text says which step failed.
quorvane_support::Result<std::string, std::string> ogg_opus_16k_mono(
    std::span<const float> samples);

}  // namespace quorvane::stt_cloud::opus
