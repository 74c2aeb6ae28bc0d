// The checked view of samples every engine call takes, and why a buffer was
// refused. The engines neither resample nor mix down: audio that is not
// 16 kHz mono is refused here rather than transcribed badly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "quorvane_support/result.hpp"

namespace quorvane_stt {

inline constexpr std::uint32_t sample_rate = 16'000;

struct AudioError {
    struct SampleRate {
        std::uint32_t got = 0;
        friend bool operator==(const SampleRate&, const SampleRate&) = default;
    };
    struct Channels {
        std::uint16_t got = 0;
        friend bool operator==(const Channels&, const Channels&) = default;
    };
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct NotFinite {
        std::size_t index = 0;  // the first offending sample
        friend bool operator==(const NotFinite&, const NotFinite&) = default;
    };

    std::variant<SampleRate, Channels, Empty, NotFinite> reason;

    std::string display() const;
    friend bool operator==(const AudioError&, const AudioError&) = default;
};

// Borrows the samples: they must outlive the buffer. Every sample is finite
// and there is at least one.
class AudioBuffer {
public:
    // Checks the rate, then the channel count, then emptiness, then every
    // sample, and reports the first failure.
    static quorvane_support::Result<AudioBuffer, AudioError> create(std::span<const float> samples,
                                                                    std::uint32_t rate,
                                                                    std::uint16_t channels);

    std::span<const float> samples() const noexcept { return samples_; }

private:
    explicit AudioBuffer(std::span<const float> samples) : samples_(samples) {}
    std::span<const float> samples_;
};

// The index of the first NaN or infinite sample; samples.size() when every
// sample is finite.
std::size_t first_non_finite(std::span<const float> samples) noexcept;

}  // namespace quorvane_stt
