// The log-mel front end: pre-emphasis, centred frames, a windowed FFT over
// tables computed once per context, power, mel filter bank, a guarded log
// and per-bin normalisation over time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct parakeet_filters;

struct parakeet_mel {
    int n_len = 0;            // frames
    int n_len_org = 0;        // frames before padding; equal to n_len
    int n_mel = 0;            // bins per frame
    std::vector<float> data;  // frame-major
};

// Sine, cosine and the periodic Hann window of N points, so that the FFT
// does no trigonometry per frame.
struct parakeet_mel_cache {
    int n_fft = 0;
    std::vector<float> sin_vals;
    std::vector<float> cos_vals;
    std::vector<float> hann_window;

    void init(int n_fft);
};

inline constexpr int parakeet_frame_step = 160;  // 10 ms at 16 kHz
inline constexpr float parakeet_preemphasis = 0.97f;
inline constexpr double parakeet_log_guard = 5.960464477539063e-08;  // 2^-24
inline constexpr double parakeet_std_guard = 1e-5;
inline constexpr float parakeet_silent_frame = -16.635532f;  // ln(2^-24)

struct mel_worker_params {
    int ith;
    int n_window;
    int n_padded;
    int frame_size;
    int frame_step;
    int n_threads;
};

// The complex spectrum (interleaved re, im) of n real samples. `input` has
// room for 2n values and `output` for 8n: the recursion keeps its halves
// behind them.
void fft(float* input, int n, float* output, const parakeet_mel_cache& cache);

// Fills `input` (frame_size values) with frame i: the window times the
// padded samples, centred in the frame, zero around it.
void parakeet_mel_frame_input(int i, const mel_worker_params& params, std::span<const float> window,
                              std::span<const float> padded, float* input);

void log_mel_spectrogram_worker_thread(mel_worker_params params, std::span<const float> window,
                                       std::span<const float> padded,
                                       const parakeet_filters& filters, parakeet_mel& mel,
                                       const parakeet_mel_cache& cache);
