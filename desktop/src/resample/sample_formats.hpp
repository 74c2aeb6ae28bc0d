// The input sample formats a microphone may deliver, and their conversion to
// f32. The integer rules map a format's whole range onto [-1, 1) without
// clamping; floating-point input passes as it is (f64 rounded to f32).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::resample {

std::vector<float> from_i8(std::span<const std::int8_t> samples);
std::vector<float> from_i16(std::span<const std::int16_t> samples);
std::vector<float> from_i32(std::span<const std::int32_t> samples);
std::vector<float> from_u8(std::span<const std::uint8_t> samples);
std::vector<float> from_u16(std::span<const std::uint16_t> samples);
std::vector<float> from_f32(std::span<const float> samples);
std::vector<float> from_f64(std::span<const double> samples);

// Folds interleaved frames to one channel: each output is the f32 sum of a
// frame's samples in channel order divided by `channels`. A trailing partial
// frame is dropped; with 0 or 1 channels the samples come back unchanged.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels);

}  // namespace quorvane::resample
