/*
 * Converts sample buffers of seven formats to f32 and folds interleaved channels into one. All but
 * from_f32, which copies, hand convert a rule for a single sample. Nothing is kept between calls;
 * each returns a new vector.
 */
#include "resample/sample_formats.hpp"

namespace quorvane::resample {

namespace {

template <class T, class F>
std::vector<float> convert(std::span<const T> samples, F rule) {
    std::vector<float> out;
    out.reserve(samples.size());
    for (const T x : samples) out.push_back(rule(x));
    return out;
}

}  // namespace

std::vector<float> from_i8(std::span<const std::int8_t> samples) {
    // Scaling by a power of two is exact: -128 gives -1 and 127 gives 0.9921875.
    return convert(samples, [](std::int8_t x) { return static_cast<float>(x) * 0x1p-7f; });
}

std::vector<float> from_i16(std::span<const std::int16_t> samples) {
    return convert(samples, [](std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; });
}

std::vector<float> from_i32(std::span<const std::int32_t> samples) {
    // Rounded to f32 first, so the largest values round up to exactly 1.0.
    return convert(samples, [](std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; });
}

std::vector<float> from_u8(std::span<const std::uint8_t> samples) {
    // Unsigned silence lies at 128, so it is subtracted as int, where the result can be negative:
    // 0 gives -1, 128 gives 0.
    return convert(samples, [](std::uint8_t x) { return static_cast<float>(int{x} - 128) * 0x1p-7f; });
}

std::vector<float> from_u16(std::span<const std::uint16_t> samples) {
    // The same with the midpoint at 32768: 65535 gives 32767 / 32768.
    return convert(samples,
                   [](std::uint16_t x) { return static_cast<float>(int{x} - 32768) * 0x1p-15f; });
}

std::vector<float> from_f32(std::span<const float> samples) {
    return {samples.begin(), samples.end()};
}

std::vector<float> from_f64(std::span<const double> samples) {
    return convert(samples, [](double x) { return static_cast<float>(x); });
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels) {
    // Also keeps 0 channels away from the division below.
    if (channels < 2) return {samples.begin(), samples.end()};
    // Five samples in two channels make 2 frames, and the fifth is left out.
    const std::size_t frames = samples.size() / channels;
    std::vector<float> out;
    out.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        out.push_back(sum / static_cast<float>(channels));
    }
    return out;
}

}  // namespace quorvane::resample
