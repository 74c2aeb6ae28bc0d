/*
 * Checks the sample format converters, the mono downmix and the streaming resampler with small
 * literal inputs and generated signals. sine builds a test signal and in_pushes runs it through a
 * fresh resampler in chunks, ending with finish, so two runs differ only in how the input was cut.
 * Other tests drive a resampler directly to look at its filter length, its held inputs or its
 * output before finish. Expected values are mostly compared exactly; only the constant signal has
 * a tolerance.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "resample/sample_formats.hpp"
#include "resample/streaming_resampler.hpp"

namespace quorvane::resample {
namespace {

// Integer formats divide by half their span, so the lowest value gives exactly -1 and the highest
// stays just below 1: for u8, (255 - 128) / 128 = 0.9921875.
TEST(SampleFormats, each_format_maps_its_range_onto_minus_one_to_one) {
    const std::vector<std::uint8_t> u8{128, 0, 255};
    EXPECT_EQ(from_u8(u8), (std::vector<float>{0.0f, -1.0f, 0.9921875f}));
    const std::vector<std::int8_t> i8{-128, 0, 127, 64};
    EXPECT_EQ(from_i8(i8), (std::vector<float>{-1.0f, 0.0f, 0.9921875f, 0.5f}));
    const std::vector<std::int16_t> i16{-32768, 0, 16384, 32767};
    EXPECT_EQ(from_i16(i16), (std::vector<float>{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
    const std::vector<std::uint16_t> u16{0, 32768, 65535};
    EXPECT_EQ(from_u16(u16), (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
    // The nearest f32 of the largest i32 is 2^31: full scale, not clamped.
    const std::vector<std::int32_t> i32{INT32_MIN, 0, 1 << 30, INT32_MAX};
    EXPECT_EQ(from_i32(i32), (std::vector<float>{-1.0f, 0.0f, 0.5f, 1.0f}));
    // Float input beyond full scale must come back unclamped.
    const std::vector<float> f32{1.5f, -2.0f, 0.25f};
    EXPECT_EQ(from_f32(f32), f32);
    const std::vector<double> f64{0.1, -3.0};
    EXPECT_EQ(from_f64(f64), (std::vector<float>{0.1f, -3.0f}));
    EXPECT_TRUE(from_i16({}).empty());
}

TEST(SampleFormats, downmix_averages_whole_frames_and_drops_a_partial_one) {
    struct Case {
        std::vector<float> in;
        std::uint16_t channels;
        std::vector<float> out;
    };
    // With two channels, 1 3 5 7 9 averages to 2 and 6, and the lone 9 is dropped. Zero channels
    // must act like one, not divide by zero.
    const Case cases[] = {
        {{1, 3, 5, 7, 9}, 2, {2, 6}},
        {{1}, 2, {}},
        {{1, 2, 3}, 1, {1, 2, 3}},
        {{1, 2, 3}, 0, {1, 2, 3}},
        {{3, 6, 9, 1, 1, 1}, 3, {6, 1}},
        {{}, 2, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(downmix_to_mono(c.in, c.channels), c.out) << c.channels;
}

std::vector<float> sine(std::size_t n, double hz, double rate) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / rate));
    return s;
}

// chunk must be above 0, or the loop would not advance on a non-empty input. The last push may be
// shorter than the others.
std::vector<float> in_pushes(std::uint32_t rate, const std::vector<float>& input, std::size_t chunk) {
    StreamingResampler r(rate);
    std::vector<float> out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        const std::size_t n = std::min(chunk, input.size() - at);
        r.push(std::span<const float>(input).subspan(at, n), out);
    }
    r.finish(out);
    return out;
}

TEST(StreamingResampler, any_split_of_the_input_gives_the_same_output_bit_for_bit) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
        std::size_t expected;
    };
    // Expected counts are rounded down: 10007 × 16000 / 22050 is 7261.3, so 7261, and 1000 inputs
    // at 96000 Hz give 166.
    const Case cases[] = {
        {48000, 48000, 16000}, {44100, 44100, 16000}, {8000, 8000, 16000},
        {22050, 10007, 7261},  {96000, 1000, 166},    {11025, 1, 1},
    };
    for (const auto& c : cases) {
        const auto input = sine(c.samples, 440.0, c.rate);
        const auto whole = in_pushes(c.rate, input, input.size());
        ASSERT_EQ(whole.size(), c.expected) << c.rate;
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{48}, std::size_t{3200}, std::size_t{997}}) {
            const auto split = in_pushes(c.rate, input, chunk);
            // The sizes must agree before the loop indexes both vectors.
            ASSERT_EQ(split.size(), whole.size()) << c.rate << " chunk " << chunk;
            // Comparing the bits is stricter than comparing floats, which would let 0.0 equal
            // -0.0.
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(split[i]), std::bit_cast<std::uint32_t>(whole[i]))
                    << c.rate << " chunk " << chunk << " at " << i;
        }
    }
}

TEST(StreamingResampler, sixteen_kilohertz_passes_through_and_finish_adds_nothing) {
    StreamingResampler r(16000);
    EXPECT_TRUE(r.pass_through());
    const std::vector<float> in{0.1f, -0.7f, 3.0f};
    std::vector<float> out;
    r.push(in, out);
    r.push({}, out);
    r.finish(out);
    EXPECT_EQ(out, in);
}

// The expected values fit 16 × rate / 16000 rounded up, but at least 16: 44100 gives 44.1, hence
// 45, and 8000 stays at 16.
TEST(StreamingResampler, the_filter_length_follows_the_cutoff) {
    EXPECT_EQ(StreamingResampler(44100).half(), 45u);
    EXPECT_EQ(StreamingResampler(48000).half(), 48u);
    EXPECT_EQ(StreamingResampler(8000).half(), 16u);
}

TEST(StreamingResampler, a_constant_comes_out_at_unit_gain_once_inside_the_signal) {
    for (const std::uint32_t rate : {8000u, 44100u, 48000u}) {
        StreamingResampler r(rate);
        const std::vector<float> ones(rate, 1.0f);
        std::vector<float> out;
        r.push(ones, out);
        ASSERT_GT(out.size(), 200u);
        // Inputs before the signal count as zero; at phase 0 an upsampler's
        // taps fall on the zeros of the sinc, so only a downsampler shows it.
        if (rate > 16000) {
            EXPECT_LT(out[0], 0.9f) << rate;
        }
        // By output 100 the filter lies wholly inside the signal: at 8000 Hz it is centred near
        // input 50 with a half length of 16. finish is not called, so no zeros from past the end
        // come in.
        for (std::size_t i = 100; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-5f) << rate << " at " << i;
    }
}

TEST(StreamingResampler, history_stays_bounded_over_a_long_stream) {
    StreamingResampler r(48000);
    const std::vector<float> chunk(3200, 0.25f);
    std::vector<float> out;
    for (int i = 0; i < 600; ++i) {
        out.clear();
        r.push(chunk, out);
        // At 48000 Hz the limit is 2 × 48 + 4 = 100 inputs, far below one push of 3200, so
        // consumed inputs must be dropped within each push.
        ASSERT_LE(r.held(), 2 * r.half() + 4);
    }
}

TEST(StreamingResampler, a_rate_of_zero_is_a_broken_precondition) {
    EXPECT_DEATH(StreamingResampler(0), "a device cannot run at 0 Hz");
}

}  // namespace
}  // namespace quorvane::resample
