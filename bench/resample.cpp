// One hour of 48 kHz input, in the capture's chunks of 3,200 samples, through
// the capture's streaming resampler and through libsoxr in the same run.
// Prints, for each, the processing time, how many times faster than real
// time it ran, and the SNR of its 16 kHz output against the same sine sweep
// computed directly at 16 kHz. Usage: bench_resample [minutes] (default 60).
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "resample/streaming_resampler.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kInRate = 48000.0;
constexpr double kOutRate = 16000.0;
constexpr std::size_t kChunk = 3200;
// A sweep up from 20 Hz to 6 kHz and back down, 10 s in all; its phase ends
// on a whole number of turns, so repeating it makes one smooth signal.
constexpr double kPeriod = 10.0;
constexpr double kLow = 20.0;
constexpr double kHigh = 6000.0;

double sweep(double t) {
    const double half = kPeriod / 2;
    t = std::fmod(t, kPeriod);
    const double rate = (kHigh - kLow) / half;
    double turns = 0.0;
    if (t < half) {
        turns = kLow * t + rate * t * t / 2;
    } else {
        const double u = t - half;
        turns = kLow * half + rate * half * half / 2 + kHigh * u - rate * u * u / 2;
    }
    return 0.5 * std::sin(2 * std::numbers::pi * turns);
}

std::vector<float> sampled(double rate) {
    std::vector<float> s(static_cast<std::size_t>(kPeriod * rate));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(sweep(static_cast<double>(i) / rate));
    return s;
}

struct Figures {
    double seconds = 0.0;
    double signal = 0.0;
    double noise = 0.0;
    std::size_t outputs = 0;
};

// Compares outputs with the reference; the first and last 100 ms are left
// out, where both resamplers see the zeros around the signal.
struct Scorer {
    const std::vector<float>& reference;
    std::size_t total;
    long lag = 0;
    Figures& f;
    void take(const float* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++f.outputs) {
            const long at = static_cast<long>(f.outputs) - lag;
            if (at < 1600 || static_cast<std::size_t>(at) + 1600 > total) continue;
            const double r = reference[static_cast<std::size_t>(at) % reference.size()];
            const double e = out[i] - r;
            f.signal += r * r;
            f.noise += e * e;
        }
    }
};

template <class Run>
Figures measure(const std::vector<float>& input, const std::vector<float>& reference, std::size_t chunks,
                long lag, Run run) {
    Figures f;
    Scorer scorer{reference, static_cast<std::size_t>(static_cast<double>(chunks * kChunk) / 3), lag, f};
    std::vector<float> out;
    out.reserve(kChunk);
    for (std::size_t c = 0; c < chunks; ++c) {
        const float* in = input.data() + (c * kChunk) % input.size();
        out.clear();
        const auto t0 = Clock::now();
        run(in, kChunk, out, false);
        f.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        scorer.take(out.data(), out.size());
    }
    out.clear();
    const auto t0 = Clock::now();
    run(nullptr, 0, out, true);
    f.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    scorer.take(out.data(), out.size());
    return f;
}

struct Ours {
    quorvane::resample::StreamingResampler r{48000};
    void operator()(const float* in, std::size_t n, std::vector<float>& out, bool last) {
        if (last) r.finish(out);
        else r.push(std::span<const float>(in, n), out);
    }
};

struct Soxr {
    soxr_t s = nullptr;
    std::vector<float> buffer = std::vector<float>(2 * kChunk);
    Soxr() {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        s = soxr_create(kInRate, kOutRate, 1, &error, &io, &quality, nullptr);
        if (error) {
            std::fprintf(stderr, "soxr: %s\n", error);
            std::exit(1);
        }
    }
    Soxr(const Soxr&) = delete;
    ~Soxr() { soxr_delete(s); }
    void operator()(const float* in, std::size_t n, std::vector<float>& out, bool last) {
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            soxr_process(s, last ? nullptr : in, n, &used, buffer.data(), buffer.size(), &made);
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(made));
            if (!last || made == 0) return;
        }
    }
};

// The output delay of a resampler, found on 2 s of the sweep.
template <class Make>
long lag_of(const std::vector<float>& input, const std::vector<float>& reference, Make make) {
    auto r = make();
    std::vector<float> out;
    for (std::size_t c = 0; c < 30; ++c) (*r)(input.data() + c * kChunk, kChunk, out, false);
    long best = 0;
    double best_error = INFINITY;
    for (long lag = -64; lag <= 64; ++lag) {
        double e = 0.0;
        for (std::size_t i = 2000; i < 18000; ++i) {
            const long at = static_cast<long>(i) - lag;
            const double d = out[i] - reference[static_cast<std::size_t>(at)];
            e += d * d;
        }
        if (e < best_error) {
            best_error = e;
            best = lag;
        }
    }
    return best;
}

void print(const char* name, const Figures& f, double audio_seconds, long lag) {
    std::printf("%-22s %9.3f s  %10.0fx real time  SNR %6.2f dB  (%zu outputs, delay %ld)\n", name, f.seconds,
                audio_seconds / f.seconds, 10 * std::log10(f.signal / f.noise), f.outputs, lag);
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double audio_seconds = minutes * 60;
    const auto chunks = static_cast<std::size_t>(audio_seconds * kInRate / kChunk);
    const std::vector<float> input = sampled(kInRate);
    const std::vector<float> reference = sampled(kOutRate);

    const long our_lag = lag_of(input, reference, [] { return std::make_unique<Ours>(); });
    const long soxr_lag = lag_of(input, reference, [] { return std::make_unique<Soxr>(); });
    Ours ours;
    const Figures a = measure(input, reference, chunks, our_lag, [&](auto&&... args) { ours(args...); });
    Soxr soxr;
    const Figures b = measure(input, reference, chunks, soxr_lag, [&](auto&&... args) { soxr(args...); });

    std::printf("%.0f min of 48 kHz mono in chunks of %zu samples to 16 kHz\n", minutes, kChunk);
    print("streaming resampler", a, audio_seconds, our_lag);
    print("libsoxr (HQ)", b, audio_seconds, soxr_lag);
    return 0;
}
