/*
 * Pins down the order of the audio checks, the borrowing of the samples and the exact wording of
 * the errors. The texts are compared in full, so rewording a message in the sources means changing
 * it here too.
 */
#include "quorvane_stt/audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quorvane_stt/stt_error.hpp"

namespace {

using quorvane_stt::AudioBuffer;
using quorvane_stt::AudioError;
using quorvane_stt::SttError;

// Several cases fail more than one check, and the expected error shows which one is reported.
TEST(AudioBuffer, refuses_the_first_failing_check_in_order) {
    std::vector<float> ok(10, 0.25f);
    std::vector<float> nan_at_7 = ok;
    nan_at_7[7] = std::nanf("");
    // A second bad sample at 9 proves that the lowest index is reported, here 7.
    nan_at_7[9] = std::nanf("");
    std::vector<float> inf_at_0 = ok;
    inf_at_0[0] = -std::numeric_limits<float>::infinity();
    // Rate comes before channels, channels before emptiness, and emptiness before the scan. The
    // empty span at 8,000 Hz therefore reports its rate, and the empty stereo one its channels.
    // Zero channels are refused like two.
    struct Case {
        std::span<const float> samples;
        std::uint32_t rate;
        std::uint16_t channels;
        AudioError expected;
    } cases[] = {
        {ok, 44'100, 2, {AudioError::SampleRate{44'100}}},
        {{}, 8'000, 1, {AudioError::SampleRate{8'000}}},
        {ok, 16'000, 2, {AudioError::Channels{2}}},
        {ok, 16'000, 0, {AudioError::Channels{0}}},
        {{}, 16'000, 2, {AudioError::Channels{2}}},
        {{}, 16'000, 1, {AudioError::Empty{}}},
        {nan_at_7, 16'000, 1, {AudioError::NotFinite{7}}},
        {inf_at_0, 16'000, 1, {AudioError::NotFinite{0}}},
    };
    for (const auto& c : cases) {
        const auto buffer = AudioBuffer::create(c.samples, c.rate, c.channels);
        // Stops at the first accepted case, since reading the error of a successful result makes
        // no sense.
        ASSERT_FALSE(buffer) << c.expected.display();
        EXPECT_EQ(buffer.error(), c.expected);
    }
}

TEST(AudioBuffer, borrows_checked_samples) {
    // The largest float is far outside the usual range of -1 to 1 but finite, so it passes:
    // amplitude is not checked.
    const std::vector<float> samples{0.0f, -1.0f, 1.0f, std::numeric_limits<float>::max()};
    const auto buffer = AudioBuffer::create(samples, 16'000, 1);
    ASSERT_TRUE(buffer);
    // The same address proves that nothing was copied.
    EXPECT_EQ(buffer->samples().data(), samples.data());
    EXPECT_EQ(buffer->samples().size(), samples.size());
}

// Covers each branch of SttError::display. An engine message is appended after a fixed prefix,
// while audio errors pass through with their own text unchanged.
TEST(SttError, display_texts) {
    EXPECT_EQ(SttError{SttError::ModelNotPresent{}}.display(),
              "the on-device model is not installed");
    EXPECT_EQ(SttError{SttError::ModelDownloading{}}.display(),
              "the on-device model is still downloading");
    EXPECT_EQ(SttError::cloud(false).display(), "cloud transcription failed");
    EXPECT_EQ(SttError::cloud(true).display(), "cloud transcription failed (retryable)");
    EXPECT_EQ(SttError::engine("whisper_full returned 7").display(),
              "the on-device engine failed: whisper_full returned 7");
    EXPECT_EQ(
        SttError::audio({AudioError::NotFinite{7}}).display(),
        "sample 7 is NaN or infinite — it propagates through the mel FFT and ruins every window "
        "it touches");
    EXPECT_EQ(SttError::audio({AudioError::SampleRate{44'100}}).display(),
              "44100 Hz audio, but the core takes 16000 Hz and does not resample "
              "(docs/quorvane-stt-spec.md D-5) — resampling it here would produce a plausible "
              "transcript with a quietly worse WER");
    EXPECT_EQ(SttError::audio({AudioError::Channels{2}}).display(),
              "2-channel audio, but the core takes mono — an interleaved stereo buffer reads as "
              "half-rate audio and transcribes as nonsense");
    EXPECT_EQ(SttError::audio({AudioError::Empty{}}).display(),
              "no samples — a decode that produced nothing is a decode failure, not silence");
}

}  // namespace
