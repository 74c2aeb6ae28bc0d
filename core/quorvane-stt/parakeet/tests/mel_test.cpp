/*
 * Runs synthetic 16 kHz audio through the PCM-to-mel path and checks frame counts, normalisation,
 * window placement, the split of frames between workers and the FFT on its own. The whole-path
 * tests build a context with front_end, pass speech_like samples to features, and where values
 * matter compare the result with reference_for, which takes its window and filters from the same
 * context. Mel data is stored frame after frame, so bin m of frame t lies at t * 128 + m. Buffers
 * handed directly to the worker or to the framing step start as NaN, which makes an unwritten
 * element visible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "load_helpers.hpp"
#include "mel_reference.hpp"
#include "model_writer.hpp"
#include "parakeet_mel.hpp"

namespace pt = parakeet_testing;

namespace {

// A front end of the standard shape (128 mels over a 512-point frame) on a
// tiny model, with the mel cache built as a context gets it after loading.
pt::Loaded front_end(std::optional<std::vector<float>> window) {
    pt::ModelRecipe recipe;
    recipe.hparams.n_mels = 128;
    recipe.window = std::move(window);
    pt::Loaded loaded = pt::load_bytes(pt::serialise(pt::generate(recipe)));
    // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
    EXPECT_TRUE(loaded.ok) << loaded.log->joined();
    loaded.ctx->mel_cache.init(loaded.ctx->model.hparams.n_fft);
    return loaded;
}

// A voiced sound: a 110 Hz voice with its harmonics up to 8 kHz, mains hum
// and a little noise, so that every mel bin holds energy. (A bin whose power
// nearly cancels cannot be resolved by a single-precision spectrum, which
// the reference would then outvote by more than the tolerance.)
std::vector<float> speech_like(int n, uint32_t seed = 7) {
    // The phases are drawn before the noise, and their number does not depend on n. With one seed,
    // a short signal is therefore the beginning of a longer one.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> phases;
    // The loop stops at k = 72, since 110 * 72 = 7920 and 110 * 73 = 8030, which would pass half
    // the 16 kHz sample rate.
    for (int k = 1; 110 * k < 8000; ++k) phases.push_back(phase(rng));
    std::vector<float> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        double v = 0.05 * std::sin(2.0 * std::numbers::pi * 50.0 * t);
        for (size_t k = 0; k < phases.size(); ++k) {
            v += 0.2 / double(k + 1) *
                 std::sin(2.0 * std::numbers::pi * 110.0 * double(k + 1) * t + phases[k]);
        }
        samples[size_t(i)] = float(v) + noise(rng);
    }
    return samples;
}

parakeet_mel features(parakeet_context& ctx, const std::vector<float>& samples, int threads) {
    // Each call gets a new state, so two results can be compared without one run affecting the
    // next.
    parakeet_state state;
    EXPECT_EQ(
        parakeet_pcm_to_mel_with_state(&ctx, &state, samples.data(), int(samples.size()), threads),
        0);
    return state.mel;
}

double largest_difference(const parakeet_mel& mel, const pt::ReferenceMel& reference) {
    EXPECT_EQ(mel.n_len, reference.n_len);
    EXPECT_EQ(mel.data.size(), reference.data.size());
    double worst = 0.0;
    // A size mismatch has already been recorded as a failure above. Stopping at the shorter length
    // keeps the loop inside both arrays.
    for (size_t i = 0; i < std::min(mel.data.size(), reference.data.size()); ++i) {
        worst = std::max(worst, std::fabs(double(mel.data[i]) - reference.data[i]));
    }
    return worst;
}

pt::ReferenceMel reference_for(const parakeet_context& ctx, const std::vector<float>& samples) {
    const parakeet_filters& f = ctx.model.filters;
    return pt::reference_log_mel(samples, ctx.model.hparams.n_fft, ctx.window, f.data, f.n_mel,
                                 f.n_fft);
}

}  // namespace

// The expected count is samples / 160 + 1 in whole numbers: 16000 gives 100 + 1 = 101, 160 gives
// 2, and a single sample still gives 1.
struct LengthCase {
    int samples;
    int frames;
};

class MelLength : public testing::TestWithParam<LengthCase> {};

TEST_P(MelLength, gives_one_frame_per_step_and_one_more) {
    pt::Loaded fe = front_end(std::nullopt);
    // Four threads with one sample means fewer frames than workers, so some workers have nothing
    // to do.
    const parakeet_mel mel = features(*fe.ctx, speech_like(GetParam().samples), 4);
    EXPECT_EQ(mel.n_len, GetParam().frames);
    EXPECT_EQ(mel.n_len_org, GetParam().frames);
    EXPECT_EQ(mel.n_mel, 128);
    EXPECT_EQ(mel.data.size(), size_t(128) * size_t(GetParam().frames));
}

INSTANTIATE_TEST_SUITE_P(Cases, MelLength,
                         testing::Values(LengthCase{16000, 101}, LengthCase{480000, 3001},
                                         LengthCase{1, 1}, LengthCase{160, 2}));

TEST(ParakeetMel, one_second_is_normalised_over_its_first_hundred_frames) {
    pt::Loaded fe = front_end(std::nullopt);
    const parakeet_mel mel = features(*fe.ctx, speech_like(16000), 1);
    ASSERT_EQ(mel.n_len, 101);
    for (int m = 0; m < mel.n_mel; m += 9) {
        double mean = 0.0, square = 0.0;
        // Only the 100 whole steps in 16000 samples enter the statistics. Frame 100, the extra
        // one, is left out, and including it would shift the mean.
        for (int t = 0; t < 100; ++t) mean += mel.data[size_t(t * 128 + m)];
        mean /= 100;
        for (int t = 0; t < 100; ++t) square += std::pow(mel.data[size_t(t * 128 + m)] - mean, 2);
        EXPECT_NEAR(mean, 0.0, 1e-5) << m;
        // The divisor is the frame count less one. Dividing by 100 instead would turn a deviation
        // of 1 into sqrt(0.99), about 0.995, which is outside the 1e-3 tolerance.
        EXPECT_NEAR(std::sqrt(square / 99), 1.0, 1e-3) << m;
    }
}

struct WindowCase {
    const char* name;
    // An absent value leaves the recipe's window unset, while an empty vector sets a window with
    // no points, which selects the periodic Hann.
    std::optional<std::vector<float>> window;
};

class MelAgainstReference : public testing::TestWithParam<WindowCase> {};

TEST_P(MelAgainstReference, matches_within_1e_4_on_one_and_four_threads_alike) {
    pt::Loaded fe = front_end(GetParam().window);
    const std::vector<float> samples = speech_like(16000);
    const parakeet_mel one = features(*fe.ctx, samples, 1);
    const parakeet_mel four = features(*fe.ctx, samples, 4);
    // The comparison is exact because dividing the frames among threads must not change any value.
    // A NaN would fail here too, as it never equals itself.
    EXPECT_TRUE(one.data == four.data);
    EXPECT_LT(largest_difference(one, reference_for(*fe.ctx, samples)), 1e-4);
}

// The lambda makes each case name part of the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Windows, MelAgainstReference,
    testing::Values(WindowCase{"hann_400_from_the_file", pt::symmetric_hann(400)},
                    WindowCase{"empty_so_periodic_hann_512", std::vector<float>{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParakeetMel, inputs_under_two_frames_keep_finite_unnormalised_features) {
    pt::Loaded fe = front_end(std::nullopt);
    // Under 160 samples n / 160 is 0, and from 160 to 319 it is 1. A deviation over one frame less
    // would divide by -1 or 0, so these lengths have to skip normalisation.
    for (int n : {1, 2, 159, 160, 319}) {
        const std::vector<float> samples = speech_like(n);
        const parakeet_mel mel = features(*fe.ctx, samples, 4);
        // Finiteness needs its own check, because std::max(worst, NaN) keeps worst and the
        // difference below would not show a NaN.
        for (float v : mel.data) ASSERT_TRUE(std::isfinite(v)) << n;
        EXPECT_LT(largest_difference(mel, reference_for(*fe.ctx, samples)), 1e-4) << n;
    }
    // 320 samples is the shortest input with two whole steps. Silence makes a bin equal in both,
    // so its deviation is zero and dividing by it must still give finite values.
    const std::vector<float> silence(320, 0.0f);
    for (float v : features(*fe.ctx, silence, 2).data) ASSERT_TRUE(std::isfinite(v));
}

TEST(ParakeetMel, a_400_point_window_sits_at_offset_56_of_a_512_point_frame) {
    std::vector<float> window(400);
    // A ramp gives every window point a different value, so a window shifted by one place cannot
    // pass.
    for (int j = 0; j < 400; ++j) window[size_t(j)] = float(j + 1);
    std::vector<float> padded(2048);
    for (size_t i = 0; i < padded.size(); ++i) padded[i] = float(i % 97) - 40.0f;
    const mel_worker_params params{0, 400, int(padded.size()), 512, 160, 1};
    // NaN fails every equality check, so the frame's edges pass only if the call itself writes
    // zeros there.
    std::vector<float> input(1024, std::numeric_limits<float>::quiet_NaN());
    // Frame 3 begins at 3 * 160 = 480 in the padded signal.
    parakeet_mel_frame_input(3, params, window, padded, input.data());
    for (int j = 0; j < 512; ++j) {
        // The margin is (512 - 400) / 2 = 56 on each side. At j = 56 the value is window[0] *
        // padded[536] = 1 * (51 - 40) = 11, and j = 455 uses the last window point.
        const float want =
            j < 56 || j >= 456 ? 0.0f : window[size_t(j - 56)] * padded[size_t(480 + j)];
        ASSERT_EQ(input[size_t(j)], want) << j;
    }
}

TEST(ParakeetMel, an_empty_window_uses_the_periodic_hann_over_the_whole_frame) {
    pt::Loaded fe = front_end(std::vector<float>{});
    const parakeet_mel_cache& cache = fe.ctx->mel_cache;
    ASSERT_EQ(cache.hann_window.size(), 512u);
    // The periodic form divides by 512, so point 256 is exactly 1 and point 511 equals point 1. A
    // symmetric window would divide by 511 and end on 0.
    for (int i : {0, 1, 128, 256, 511}) {
        EXPECT_NEAR(cache.hann_window[size_t(i)],
                    0.5 * (1 - std::cos(2 * std::numbers::pi * i / 512)), 1e-6);
    }
    // Same features as a file that carries that window itself.
    pt::Loaded explicit_hann = front_end(cache.hann_window);
    const std::vector<float> samples = speech_like(4000);
    EXPECT_TRUE(features(*fe.ctx, samples, 1).data ==
                features(*explicit_hann.ctx, samples, 1).data);
}

TEST(ParakeetMel, a_worker_fills_only_its_own_frames) {
    pt::Loaded fe = front_end(std::nullopt);
    const parakeet_context& ctx = *fe.ctx;
    // The last frame starts at 100 * 160 = 16000 and needs 512 points, which ends exactly at the
    // buffer's size.
    std::vector<float> padded(512 + 16000, 0.25f);
    parakeet_mel mel;
    mel.n_len = 101;
    mel.n_mel = 128;
    mel.data.assign(101 * 128, std::numeric_limits<float>::quiet_NaN());
    // This is worker 1 of 4, which owns frames 1, 5, 9 and so on up to 97. It is called directly,
    // so no other worker fills the rest.
    const mel_worker_params params{1, 400, int(padded.size()), 512, 160, 4};
    log_mel_spectrogram_worker_thread(params, ctx.window, padded, ctx.model.filters, mel,
                                      ctx.mel_cache);
    for (int frame = 0; frame < 101; ++frame) {
        EXPECT_EQ(std::isfinite(mel.data[size_t(frame * 128)]), frame % 4 == 1) << frame;
    }
}

struct FftCase {
    int n;
};

class Fft : public testing::TestWithParam<FftCase> {};

TEST_P(Fft, matches_a_direct_transform_through_even_and_odd_lengths) {
    const int n = GetParam().n;
    parakeet_mel_cache cache;
    cache.init(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> input(2 * size_t(n));
    for (int i = 0; i < n; ++i) input[size_t(i)] = uniform(rng);
    // The signal is copied first because fft takes a mutable pointer to input, and the expected
    // values must not depend on what it leaves there.
    const std::vector<float> x(input.begin(), input.begin() + n);
    std::vector<float> output(8 * size_t(n));
    fft(input.data(), n, output.data(), cache);
    // The output interleaves real and imaginary parts, and the minus sign on the sine makes this
    // the forward transform. The tolerance grows with n, as each output sums n terms.
    for (int k = 0; k < n; ++k) {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < n; ++j) {
            re += x[size_t(j)] * std::cos(2 * std::numbers::pi * j * k / n);
            im -= x[size_t(j)] * std::sin(2 * std::numbers::pi * j * k / n);
        }
        ASSERT_NEAR(output[size_t(2 * k)], re, 1e-4 * n) << k;
        ASSERT_NEAR(output[size_t(2 * k + 1)], im, 1e-4 * n) << k;
    }
}

// Halving 12 leads to 3 and halving 400 leads to 25, while 512 halves down to 1 and 5 is odd from
// the start.
INSTANTIATE_TEST_SUITE_P(Lengths, Fft,
                         testing::Values(FftCase{1}, FftCase{5}, FftCase{12}, FftCase{400},
                                         FftCase{512}));
