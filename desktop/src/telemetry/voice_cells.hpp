// The cells the voice state counts natively: at the end of a capture (how
// long, from where) and at the end of a transcription (how fast, or that it
// failed).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "error/bridge_error.hpp"
#include "telemetry/cell.hpp"

namespace quorvane::telemetry {

enum class SttSource { Phone, Shortcut };

// Exactly "phone" or "shortcut"; anything else none.
std::optional<SttSource> parse_stt_source(std::optional<std::string_view> text);

// None, or "stt_duration" then "stt_source", when there is a source and a
// recording.
std::vector<Cell> capture_cells(std::optional<SttSource> source, bool recorded, double seconds);

// "stt_failure"/"transcribe_error" for the failures of transcription itself,
// else "stt_latency_rtf" by elapsed time over audio length; none without
// audio.
std::vector<Cell> transcription_cells(std::chrono::nanoseconds elapsed,
                                      const error::BridgeError* failure, double audio_seconds);

}  // namespace quorvane::telemetry
