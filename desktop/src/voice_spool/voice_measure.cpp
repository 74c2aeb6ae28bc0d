/*
 * Adds up squared samples until a frame is full, then compares the frame's root mean square with
 * the threshold and starts the next frame from zero.
 */
#include "voice_spool/voice_measure.hpp"

#include <cmath>

namespace quorvane::voice_spool {

void VoiceMeasure::add(std::span<const float> samples) noexcept {
    for (const float x : samples) {
        frame_energy += static_cast<double>(x) * static_cast<double>(x);
        if (++frame_fill == kFrameSamples) {
            const auto loudness = static_cast<float>(std::sqrt(frame_energy / kFrameSamples));
            if (loudness >= kVoicedRms) ++voiced_frames;
            frame_energy = 0.0;
            frame_fill = 0;
        }
    }
}

}  // namespace quorvane::voice_spool
