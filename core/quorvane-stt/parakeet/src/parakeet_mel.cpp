/*
 * Turns PCM samples into normalised log-mel frames stored in the state. The samples are
 * pre-emphasised and padded by half a frame at both ends, then worker threads share out the
 * frames: each one is windowed, transformed, reduced to power and summed through the filter bank.
 * Normalisation needs the finished frames of the whole signal, so it starts after the workers are
 * joined. The workers read the sine, cosine and window tables together, so these must be built
 * before the first thread starts.
 */
#include "parakeet_mel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "parakeet.h"
#include "parakeet_context.hpp"

void parakeet_mel_cache::init(int n) {
    n_fft = n;
    sin_vals.resize(size_t(n));
    cos_vals.resize(size_t(n));
    hann_window.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto theta = static_cast<float>(2.0 * std::numbers::pi * i / n);
        sin_vals[i] = std::sin(theta);
        cos_vals[i] = std::cos(theta);
        hann_window[i] = 0.5f * (1.0f - cos_vals[i]);
    }
}

// Splits even lengths into even and odd samples and ends in a direct sum at an odd length: 512
// halves down to 1, 400 stops at 25. The tables belong to the full size N, so a transform of n
// points steps through them by N / n, which is 16 for 25 points of 400.
void fft(float* input, int n, float* output, const parakeet_mel_cache& cache) {
    const int64_t N = cache.n_fft;
    if (n == 1) {
        output[0] = input[0];
        output[1] = 0.0f;
        return;
    }
    if (n % 2 == 1) {
        const int64_t stride = N / n;
        for (int k = 0; k < n; ++k) {
            float re = 0.0f;
            float im = 0.0f;
            for (int j = 0; j < n; ++j) {
                // The angle repeats after N table steps, so the remainder finds the same sine and
                // cosine without reading past the tables.
                const int64_t index = (int64_t{j} * k * stride) % N;
                re += input[j] * cache.cos_vals[index];
                im -= input[j] * cache.sin_vals[index];
            }
            output[2 * k] = re;
            output[2 * k + 1] = im;
        }
        return;
    }
    const int half = n / 2;
    float* behind = input + n;
    for (int i = 0; i < half; ++i) behind[i] = input[2 * i];
    // The even half must come first. Its result fills output[2n, 3n) and its working space begins
    // at 3n, just where the odd half's result goes next; in the other order it would overwrite
    // that result.
    fft(behind, half, output + 2 * n, cache);
    for (int i = 0; i < half; ++i) behind[i] = input[2 * i + 1];
    fft(behind, half, output + 3 * n, cache);

    const float* even = output + 2 * n;
    const float* odd = output + 3 * n;
    const int64_t stride = N / n;
    // One twiddled odd term serves two bins: added for bin k, subtracted for bin k + half, because
    // the twiddle changes sign half a turn later.
    for (int k = 0; k < half; ++k) {
        const float c = cache.cos_vals[k * stride];
        const float s = cache.sin_vals[k * stride];
        const float ore = odd[2 * k];
        const float oim = odd[2 * k + 1];
        output[2 * k] = even[2 * k] + c * ore + s * oim;
        output[2 * k + 1] = even[2 * k + 1] + c * oim - s * ore;
        output[2 * (k + half)] = even[2 * k] - c * ore - s * oim;
        output[2 * (k + half) + 1] = even[2 * k + 1] - c * oim + s * ore;
    }
}

void parakeet_mel_frame_input(int i, const mel_worker_params& params, std::span<const float> window,
                              std::span<const float> padded, float* input) {
    const int N = params.frame_size;
    const int W = params.n_window;
    const int64_t offset = int64_t{params.frame_step} * i;
    // A window of 400 in a frame of 512 leaves 56 zeros in front, and the samples land at 56 to
    // 455. The window must not be longer than the frame, or the pad would turn negative.
    const int pad = (N - W) / 2;
    if (N - W > 1) std::fill(input, input + pad, 0.0f);
    // Bounded by the samples that remain, so a frame never reads past them.
    const int64_t remaining = std::max<int64_t>(0, params.n_padded - offset - pad);
    const int n = static_cast<int>(std::min<int64_t>(W, remaining));
    for (int j = 0; j < n; ++j) input[pad + j] = window[j] * padded[offset + pad + j];
    // Also wipes what the previous frame left, since a worker reuses one input buffer.
    std::fill(input + pad + n, input + N, 0.0f);
}

void log_mel_spectrogram_worker_thread(mel_worker_params params, std::span<const float> window,
                                       std::span<const float> padded,
                                       const parakeet_filters& filters, parakeet_mel& mel,
                                       const parakeet_mel_cache& cache) {
    const int N = params.frame_size;
    std::vector<float> input(2 * size_t(N), 0.0f);
    std::vector<float> output(8 * size_t(N), 0.0f);
    std::vector<float> power(size_t(filters.n_fft), 0.0f);
    const int bound = std::min(mel.n_len, params.n_padded / params.frame_step + 1);

    int i = params.ith;
    // Worker ith takes frames ith, ith + T, ith + 2T and so on. No two workers write the same
    // frame, so `mel` needs no lock.
    for (; i < bound; i += params.n_threads) {
        parakeet_mel_frame_input(i, params, window, padded, input.data());
        fft(input.data(), N, output.data(), cache);
        for (int k = 0; k < filters.n_fft; ++k) {
            const float re = output[2 * k];
            const float im = output[2 * k + 1];
            power[k] = std::fma(re, re, im * im);
        }
        float* frame = mel.data.data() + size_t(i) * size_t(mel.n_mel);
        for (int m = 0; m < mel.n_mel; ++m) {
            const float* weights = filters.data.data() + size_t(m) * size_t(filters.n_fft);
            double sum = 0.0;
            for (int k = 0; k < filters.n_fft; ++k) sum += double(power[k]) * double(weights[k]);
            // With no power in any bin the guard gives ln(2^-24), the same value as a silent
            // frame, instead of minus infinity.
            frame[m] = static_cast<float>(std::log(sum + parakeet_log_guard));
        }
    }
    for (; i < mel.n_len; i += params.n_threads) {
        std::fill_n(mel.data.data() + size_t(i) * size_t(mel.n_mel), mel.n_mel,
                    parakeet_silent_frame);
    }
}

namespace {

// Each bin over the frames of the signal. Under two whole frames there are
// no statistics to take, so the features are kept as they are (mean 0,
// deviation 1) and stay finite.
void normalise(parakeet_mel& mel, int n_samples) {
    // 16000 samples make 101 frames but F = 100: the last frame is left out of the mean and
    // deviation, yet is still scaled by them.
    const int F = std::min(n_samples / parakeet_frame_step, mel.n_len);
    for (int m = 0; m < mel.n_mel; ++m) {
        double mean = 0.0;
        double std_dev = 1.0;
        if (F >= 2) {
            for (int t = 0; t < F; ++t) mean += mel.data[size_t(t) * mel.n_mel + m];
            mean /= F;
            double var = 0.0;
            for (int t = 0; t < F; ++t) {
                const double d = mel.data[size_t(t) * mel.n_mel + m] - mean;
                var += d * d;
            }
            // The guard keeps a bin that is constant over time from being divided by zero.
            std_dev = std::sqrt(var / (F - 1)) + parakeet_std_guard;
        }
        for (int t = 0; t < mel.n_len; ++t) {
            float& value = mel.data[size_t(t) * mel.n_mel + m];
            value = static_cast<float>((value - mean) / std_dev);
        }
    }
}

}  // namespace

namespace {

int pcm_to_mel(parakeet_context* ctx, parakeet_state* state, const float* samples, int n_samples,
               int n_threads) {
    const int64_t t_start_us = ggml_time_us();
    const int N = ctx->model.hparams.n_fft;
    // Built once when the context is made; a context that skipped it gets
    // its tables here rather than reading past empty ones.
    if (ctx->mel_cache.n_fft != N) ctx->mel_cache.init(N);
    const int S = std::max(0, n_samples);

    std::vector<float> emphasised(samples, samples + S);
    // Runs backwards so that emphasised[i - 1] is still the raw sample when it is subtracted. The
    // first sample stays as it is.
    for (int i = S - 1; i >= 1; --i) {
        emphasised[i] = std::fma(-parakeet_preemphasis, emphasised[i - 1], emphasised[i]);
    }
    // Half a frame of zeros in front centres frame i on sample 160 * i. With an even N, an empty
    // signal still yields one frame, made of zeros.
    std::vector<float> padded(2 * size_t(N / 2) + size_t(S), 0.0f);
    std::copy(emphasised.begin(), emphasised.end(), padded.begin() + N / 2);

    parakeet_mel& mel = state->mel;
    const auto n_padded = static_cast<int>(padded.size());
    mel.n_len = n_padded < N ? 0 : (n_padded - N) / parakeet_frame_step + 1;
    mel.n_len_org = mel.n_len;
    mel.n_mel = ctx->model.filters.n_mel;
    mel.data.assign(size_t(mel.n_mel) * size_t(mel.n_len), 0.0f);

    // A model file may carry a window of length 0; the Hann table over the whole frame then takes
    // its place.
    const std::span<const float> window =
        ctx->window.empty() ? std::span<const float>(ctx->mel_cache.hann_window) : ctx->window;
    // More workers than frames would only start idle threads.
    const int T = std::clamp(n_threads, 1, std::max(1, mel.n_len));
    mel_worker_params params{0, static_cast<int>(window.size()), n_padded, N, parakeet_frame_step,
                             T};
    std::vector<std::thread> workers;
    workers.reserve(size_t(T - 1));
    for (int ith = 1; ith < T; ++ith) {
        mel_worker_params p = params;
        p.ith = ith;
        workers.emplace_back(log_mel_spectrogram_worker_thread, p, window,
                             std::span<const float>(padded), std::cref(ctx->model.filters),
                             std::ref(mel), std::cref(ctx->mel_cache));
    }
    log_mel_spectrogram_worker_thread(params, window, padded, ctx->model.filters, mel,
                                      ctx->mel_cache);
    // The workers hold views of the local `padded` and write into `mel`, so they must end before
    // normalisation reads the frames.
    for (std::thread& worker : workers) worker.join();

    normalise(mel, S);
    state->t_mel_us += ggml_time_us() - t_start_us;
    return 0;
}

}  // namespace

int parakeet_pcm_to_mel_with_state(parakeet_context* ctx, parakeet_state* state,
                                   const float* samples, int n_samples, int n_threads) {
    // A null `samples` is accepted when the count is zero or negative, which is treated as an
    // empty signal.
    if (ctx == nullptr || state == nullptr || (n_samples > 0 && samples == nullptr)) return -1;
    try {
        return pcm_to_mel(ctx, state, samples, n_samples, n_threads);
    } catch (...) {
        // An allocation that failed leaves the state without features.
        state->mel = parakeet_mel{};
        return -1;
    }
}
