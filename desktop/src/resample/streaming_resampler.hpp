// A streaming windowed-sinc resampler from a device's rate to 16,000 Hz.
// However the input is split into pushes, the outputs are the same, sample
// for sample, as one push of the whole signal; over a capture it emits
// exactly floor(inputs × 16000 / rate) samples (a 16 kHz input passes
// through untouched). The coefficients are computed once, for 512 phases of
// an input sample, so the streaming path does no trigonometry; `history`
// keeps only the inputs later outputs still need.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::resample {

inline constexpr std::uint32_t kOutputRate = 16000;
inline constexpr std::size_t kPhases = 512;

class StreamingResampler {
public:
    // `rate` must be above 0 (a broken precondition ends the process).
    explicit StreamingResampler(std::uint32_t rate);

    // Appends every output sample the inputs so far make computable.
    void push(std::span<const float> input, std::vector<float>& out);
    // Appends the remaining outputs, counting inputs past the end as zero.
    // Called once, after the last push.
    void finish(std::vector<float>& out);

    bool pass_through() const noexcept { return taps_.empty(); }
    std::uint32_t rate() const noexcept { return rate_; }
    std::size_t half() const noexcept { return half_; }
    // Inputs held for later outputs (bounded by the filter's length plus
    // what has not been consumed yet).
    std::size_t held() const noexcept { return history_.size(); }

private:
    float output(std::uint64_t n) const;
    std::uint64_t centre(std::uint64_t n) const;

    std::vector<float> history_;
    std::vector<float> taps_;  // kPhases rows of taps_per_phase_, phase-major
    std::size_t half_ = 0;
    std::size_t taps_per_phase_ = 0;
    double step_ = 1.0;
    std::uint64_t dropped_ = 0;
    std::uint64_t pushed_ = 0;
    std::uint64_t next_out_ = 0;
    std::uint32_t rate_ = 0;
};

}  // namespace quorvane::resample
