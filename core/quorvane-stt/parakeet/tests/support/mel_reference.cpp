/*
 * Turns samples into log-mel frames in stages: the signal is pre-emphasised into a zero-padded
 * buffer, each 160-sample hop is windowed and transformed, filter rows sum its power spectrum, and
 * each mel band is then normalised over time. The normalisation needs every frame's log value
 * first, so it runs as a second pass over the same array. The function keeps no state between
 * calls.
 */
#include "mel_reference.hpp"

#include <cmath>
#include <numbers>

namespace parakeet_testing {

ReferenceMel reference_log_mel(std::span<const float> samples, int n_fft,
                               std::span<const float> window, std::span<const float> filters,
                               int n_mel, int n_bins) {
    const double two_pi = 2.0 * std::numbers::pi;
    const int S = int(samples.size());
    const int N = n_fft;

    std::vector<double> padded(size_t(2 * (N / 2) + S), 0.0);
    // The first sample has no predecessor, so it is stored unfiltered.
    for (int i = 0; i < S; ++i) {
        padded[size_t(N / 2 + i)] =
            i == 0 ? double(samples[0]) : double(samples[i]) - 0.97 * double(samples[i - 1]);
    }
    std::vector<double> w(window.begin(), window.end());
    if (w.empty()) {
        for (int i = 0; i < N; ++i) w.push_back(0.5 * (1.0 - std::cos(two_pi * i / N)));
    }
    const int W = int(w.size());
    // Centres a short window in the transform: 400 points in 512 start at 56.
    const int pad = (N - W) / 2;

    ReferenceMel mel;
    // With 1600 samples and n_fft 512 the buffer holds 2112 values, giving 1600 / 160 + 1 = 11
    // frames.
    mel.n_len = int(padded.size()) < N ? 0 : (int(padded.size()) - N) / 160 + 1;
    mel.n_mel = n_mel;
    mel.data.assign(size_t(mel.n_len) * size_t(n_mel), 0.0);
    std::vector<double> frame(static_cast<size_t>(N));
    std::vector<double> power(static_cast<size_t>(n_bins));
    for (int i = 0; i < mel.n_len; ++i) {
        std::fill(frame.begin(), frame.end(), 0.0);
        for (int j = 0; j < W; ++j)
            frame[size_t(pad + j)] = w[size_t(j)] * padded[size_t(160 * i + pad + j)];
        for (int k = 0; k < n_bins; ++k) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < N; ++j) {
                const double angle = two_pi * double(j) * double(k) / double(N);
                re += frame[size_t(j)] * std::cos(angle);
                im -= frame[size_t(j)] * std::sin(angle);
            }
            power[size_t(k)] = re * re + im * im;
        }
        for (int m = 0; m < n_mel; ++m) {
            double sum = 0.0;
            for (int k = 0; k < n_bins; ++k)
                sum += power[size_t(k)] * double(filters[size_t(m * n_bins + k)]);
            // The added constant keeps the logarithm finite for silence, near -16.6.
            mel.data[size_t(i * n_mel + m)] = std::log(sum + 5.960464477539063e-08);
        }
    }

    // Statistics cover whole hops: 1600 samples give 10 of the 11 frames, yet all 11 are
    // normalised. Below two, values stay unchanged because var / (F - 1) needs two.
    const int F = S / 160;
    for (int m = 0; m < n_mel; ++m) {
        double mean = 0.0, std_dev = 1.0;
        if (F >= 2) {
            for (int t = 0; t < F; ++t) mean += mel.data[size_t(t * n_mel + m)];
            mean /= F;
            double var = 0.0;
            for (int t = 0; t < F; ++t) var += std::pow(mel.data[size_t(t * n_mel + m)] - mean, 2);
            std_dev = std::sqrt(var / (F - 1)) + 1e-5;
        }
        for (int t = 0; t < mel.n_len; ++t) {
            double& v = mel.data[size_t(t * n_mel + m)];
            v = (v - mean) / std_dev;
        }
    }
    return mel;
}

}  // namespace parakeet_testing
