// The fallback upload encoding: a 44-byte RIFF/WAVE header over 16-bit
// integer PCM, 16 kHz mono.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvane::stt_cloud {

// A float sample as a 16-bit one: clamped to [-1, 1], scaled by 32767,
// rounded half away from zero; not-a-number is 0.
std::int16_t pcm16(float sample) noexcept;

// Never fails; the bytes are in a string because the upload body is.
std::string wav_16k_mono(std::span<const float> samples);

}  // namespace quorvane::stt_cloud
