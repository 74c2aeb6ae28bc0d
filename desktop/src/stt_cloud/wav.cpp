/*
 * Writes mono 16 kHz float samples as a complete WAV file in memory, header first and then each
 * sample as a little-endian 16-bit integer.
 */
#include "stt_cloud/wav.hpp"

#include <cmath>

namespace quorvane::stt_cloud {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

std::int16_t pcm16(float sample) noexcept {
    // Not-a-number fails both comparisons of the clamp and would reach lround, whose result for it
    // is unspecified.
    if (std::isnan(sample)) return 0;
    const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    return static_cast<std::int16_t>(std::lround(static_cast<double>(clamped) * 32767.0));
}

std::string wav_16k_mono(std::span<const float> samples) {
    // Sizes are 32-bit in the header; callers never send more than fits.
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + samples.size() * 2);
    out += "RIFF";
    // Everything after this field: the 44-byte header less its first 8 bytes, plus the samples.
    put_u32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // integer PCM
    put_u16(out, 1);  // channels
    put_u32(out, 16000);
    // Bytes per second: 16,000 samples of 2 bytes.
    put_u32(out, 32000);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_bytes);
    // The cast keeps the two's complement bits: -16384 becomes 0xC000, written as 00 C0.
    for (float s : samples) put_u16(out, static_cast<std::uint16_t>(pcm16(s)));
    return out;
}

}  // namespace quorvane::stt_cloud
