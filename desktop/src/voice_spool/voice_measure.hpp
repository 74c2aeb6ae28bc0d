// Counts 20 ms frames (320 samples at 16 kHz) loud enough to hold voice: a
// frame whose RMS, as an f32, is at least 0.01. A partial frame carries over
// to the next samples and is never counted on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane::voice_spool {

inline constexpr std::size_t kFrameSamples = 320;
inline constexpr float kVoicedRms = 0.01f;

struct VoiceMeasure {
    double frame_energy = 0.0;
    std::size_t frame_fill = 0;
    std::uint32_t voiced_frames = 0;

    void add(std::span<const float> samples) noexcept;
    std::uint32_t voiced_ms() const noexcept { return voiced_frames * 20; }
};

}  // namespace quorvane::voice_spool
