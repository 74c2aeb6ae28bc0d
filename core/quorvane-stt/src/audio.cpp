/*
 * Gates raw samples on their way to an engine and words each refusal for the user.
 * AudioBuffer::create runs its checks in a fixed order and stops at the first failure, so an
 * AudioError carries exactly one reason, which display turns into a sentence.
 */
#include "quorvane_stt/audio.hpp"

#include <cmath>

namespace quorvane_stt {

namespace {

// Inherits the call operator of each lambda, so std::visit picks one by the alternative held. An
// alternative without a matching lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string AudioError::display() const {
    return std::visit(
        Overloaded{
            [](const SampleRate& e) {
                return std::to_string(e.got) +
                       " Hz audio, but the core takes 16000 Hz and does not resample "
                       "(docs/quorvane-stt-spec.md D-5) — resampling it here would produce a "
                       "plausible transcript with a quietly worse WER";
            },
            [](const Channels& e) {
                return std::to_string(e.got) +
                       "-channel audio, but the core takes mono — an interleaved stereo buffer "
                       "reads as half-rate audio and transcribes as nonsense";
            },
            [](const Empty&) {
                return std::string(
                    "no samples — a decode that produced nothing is a decode failure, not silence");
            },
            [](const NotFinite& e) {
                return "sample " + std::to_string(e.index) +
                       " is NaN or infinite — it propagates through the mel FFT and ruins every "
                       "window it touches";
            },
        },
        reason);
}

// Returns the size when all samples are finite, so callers compare with size() rather than with a
// sentinel.
std::size_t first_non_finite(std::span<const float> samples) noexcept {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!std::isfinite(samples[i])) return i;
    return samples.size();
}

quorvane_support::Result<AudioBuffer, AudioError> AudioBuffer::create(
    std::span<const float> samples, std::uint32_t rate, std::uint16_t channels) {
    using quorvane_support::fail;
    if (rate != sample_rate) return fail(AudioError{AudioError::SampleRate{rate}});
    if (channels != 1) return fail(AudioError{AudioError::Channels{channels}});
    if (samples.empty()) return fail(AudioError{AudioError::Empty{}});
    // The scan reads the whole buffer, so it comes after the constant-time checks.
    if (const std::size_t bad = first_non_finite(samples); bad != samples.size())
        return fail(AudioError{AudioError::NotFinite{bad}});
    // The buffer borrows the samples: the caller's memory must outlive it.
    return AudioBuffer(samples);
}

}  // namespace quorvane_stt
