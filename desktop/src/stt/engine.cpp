/*
 * Puts engine errors into words, checks raw samples before they can become an AudioBuffer, and
 * opens models with a thread count taken from the machine.
 */
#include "stt/engine.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "stt/native_engine.hpp"

namespace quorvane::engine {

std::string SttError::display() const {
    if (kind == Kind::ModelNotInstalled && text.empty()) return "the speech model is not installed";
    return text;
}

std::string describe(const SttError& error) {
    // Any text the error carries is ignored for this kind, whereas display() prefers it.
    if (error.kind == SttError::Kind::ModelNotInstalled)
        return "the speech model is not installed — Settings ▸ Voice & AI ▸ Download";
    return error.display();
}

quorvane_support::Result<AudioBuffer, std::string> AudioBuffer::create(
    std::span<const float> samples, unsigned rate, unsigned channels) {
    if (rate != 16'000)
        return quorvane_support::fail("sample rate " + std::to_string(rate) +
                                      " Hz is not 16000 Hz");
    if (channels != 1)
        return quorvane_support::fail(std::to_string(channels) + " channels where one is needed");
    if (samples.empty()) return quorvane_support::fail(std::string("no samples"));
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!std::isfinite(samples[i]))
            return quorvane_support::fail("sample " + std::to_string(i) + " is not finite");
    // The buffer is a view, not a copy, so the caller's samples must outlive it.
    return AudioBuffer(samples);
}

unsigned decode_threads() {
    // The standard lets hardware_concurrency() answer 0 when the count is unknown; the clamp makes
    // that 1, and 16 becomes 4.
    return std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
}

OpenResult open_file(const std::filesystem::path& path, bool parakeet) {
    return open_native(path, parakeet, decode_threads());
}

}  // namespace quorvane::engine
