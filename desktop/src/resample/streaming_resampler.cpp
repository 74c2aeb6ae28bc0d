/*
 * Resamples a stream of samples to kOutputRate with a windowed sinc filter. The constructor
 * tabulates the filter for kPhases fractional positions, push emits the outputs whose input is
 * complete, and finish emits the rest against zeros. The counts of samples pushed, dropped and put
 * out run from the start of the stream, so the result does not depend on how the input is cut into
 * pushes. finish comes after the last push.
 */
#include "resample/streaming_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace quorvane::resample {

namespace {

// Unlike assert, this also stops the program when NDEBUG is defined.
[[noreturn]] void precondition_failed(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

}  // namespace

StreamingResampler::StreamingResampler(std::uint32_t rate) : rate_(rate) {
    if (rate == 0) precondition_failed("a device cannot run at 0 Hz");
    if (rate == kOutputRate) return;

    const double cutoff = std::min(static_cast<double>(kOutputRate) / rate, 1.0);
    // At twice the output rate the cutoff is 0.5, so half is 32 and each phase has 64 taps; below
    // the output rate the cutoff stays 1 and half is 16.
    half_ = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(16.0 / cutoff)), 1);
    taps_per_phase_ = 2 * half_;
    taps_.resize(kPhases * taps_per_phase_);
    const double half = static_cast<double>(half_);
    constexpr double pi = std::numbers::pi;
    for (std::size_t p = 0; p < kPhases; ++p) {
        const double frac = static_cast<double>(p) / kPhases;
        float* row = taps_.data() + p * taps_per_phase_;
        double sum = 0.0;
        for (std::size_t k = 0; k < taps_per_phase_; ++k) {
            // The tap's distance from the output position, in input samples. With frac 0 it is
            // zero at k = half - 1.
            const double t = static_cast<double>(k) - half + 1.0 - frac;
            const double x = cutoff * t;
            // The limit at zero is 1; dividing there would give 0 / 0.
            const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
            // A Blackman window, which fades the sinc to zero at both ends.
            const double window = std::abs(t / half) >= 1.0
                                      ? 0.0
                                      : 0.42 + 0.5 * std::cos(pi * t / half) +
                                            0.08 * std::cos(2.0 * pi * t / half);
            const double c = cutoff * sinc * window;
            row[k] = static_cast<float>(c);
            sum += c;
        }
        // Each phase gets a gain of exactly 1 at zero frequency.
        if (std::abs(sum) > 0x1p-52) {
            for (std::size_t k = 0; k < taps_per_phase_; ++k)
                row[k] = static_cast<float>(static_cast<double>(row[k]) / sum);
        }
    }
    step_ = static_cast<double>(rate) / kOutputRate;
}

// The last input at or before output n. Multiplying from n each time keeps rounding errors from
// adding up.
std::uint64_t StreamingResampler::centre(std::uint64_t n) const {
    return static_cast<std::uint64_t>(std::floor(step_ * static_cast<double>(n)));
}

void StreamingResampler::push(std::span<const float> input, std::vector<float>& out) {
    if (pass_through()) {
        out.insert(out.end(), input.begin(), input.end());
        return;
    }
    history_.insert(history_.end(), input.begin(), input.end());
    pushed_ += input.size();
    // An output is ready once the last input it uses, centre + half, is in.
    while (centre(next_out_) + half_ + 1 <= pushed_) {
        out.push_back(output(next_out_));
        ++next_out_;
    }
    // The first input the next output still needs. It is negative near the start, hence the signed
    // types.
    const auto first = static_cast<std::int64_t>(centre(next_out_)) -
                       static_cast<std::int64_t>(half_) + 1;
    const std::int64_t surplus = first - static_cast<std::int64_t>(dropped_);
    if (surplus > 0) {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(surplus), history_.size());
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(n));
        // Keeps dropped_ equal to the stream index of history_[0], on which output relies.
        dropped_ += n;
    }
}

void StreamingResampler::finish(std::vector<float>& out) {
    if (pass_through()) return;
    // In 128 bits: the product must neither round nor wrap, whatever the
    // capture's length.
    __extension__ using u128 = unsigned __int128;
    // The input's duration in whole outputs, rounded down.
    const auto end = static_cast<std::uint64_t>(static_cast<u128>(pushed_) * kOutputRate / rate_);
    while (next_out_ < end) {
        out.push_back(output(next_out_));
        ++next_out_;
    }
    history_.clear();
    history_.shrink_to_fit();
}

float StreamingResampler::output(std::uint64_t n) const {
    if (pass_through()) precondition_failed("a pass-through has no taps");
    const double position = step_ * static_cast<double>(n);
    const double i = std::floor(position);
    const double frac = position - i;
    // A fraction close to 1 rounds up to kPhases, one past the last row, so it is held to the
    // last.
    const auto phase = std::min<std::size_t>(static_cast<std::size_t>(std::round(frac * kPhases)),
                                             kPhases - 1);
    const float* row = taps_.data() + phase * taps_per_phase_;
    // Index of the first tap's input within `history_`; inputs outside it
    // (before the signal, or not pushed yet) count as zero.
    const std::int64_t start = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(half_) + 1 -
                               static_cast<std::int64_t>(dropped_);
    const auto size = static_cast<std::int64_t>(history_.size());
    float sum = 0.0f;
    for (std::size_t k = 0; k < taps_per_phase_; ++k) {
        const std::int64_t j = start + static_cast<std::int64_t>(k);
        if (j >= 0 && j < size) sum += history_[static_cast<std::size_t>(j)] * row[k];
    }
    return sum;
}

}  // namespace quorvane::resample
