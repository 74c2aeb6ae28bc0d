// The loaded speech engine as the worker thread sees it, its error, and the
// default way of opening one from a model file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"

namespace quorvane::engine {

// An engine's error; the model-not-installed kind is told apart because its
// text points at the download.
struct SttError {
    enum class Kind { ModelNotInstalled, Open, Decode };
    Kind kind = Kind::Decode;
    std::string text;
    std::string display() const;
    friend bool operator==(const SttError&, const SttError&) = default;
};

std::string describe(const SttError& error);

// Mono samples at 16 kHz, checked once before any engine hears them.
class AudioBuffer {
public:
    // Fails with the reason's text: a rate other than 16,000 Hz, more than
    // one channel, no samples, or a sample that is not finite.
    static quorvane_support::Result<AudioBuffer, std::string> create(std::span<const float> samples,
                                                                     unsigned rate,
                                                                     unsigned channels);
    std::span<const float> samples() const noexcept { return samples_; }

private:
    explicit AudioBuffer(std::span<const float> samples) : samples_(samples) {}
    std::span<const float> samples_;
};

struct Transcript {
    std::string text;
    std::optional<std::string> language;
};

using TranscriptResult = quorvane_support::Result<Transcript, SttError>;

// A whisper or Parakeet engine with its model in memory; only the worker
// thread ever calls it.
class Loaded {
public:
    enum class Kind { Whisper, Parakeet };
    virtual ~Loaded() = default;
    virtual Kind kind() const = 0;
    // Whisper: needs a language, collapses repetition itself. Parakeet: the
    // language may be empty, and the model must serve it when given.
    virtual TranscriptResult transcribe(const AudioBuffer& audio, std::string_view language) = 0;
    // Whisper only: the language may be empty when `detect` is on; does not
    // collapse repetition.
    virtual TranscriptResult transcribe_variant(const AudioBuffer& audio, std::string_view language,
                                                const std::optional<std::string>& prompt,
                                                bool detect, bool no_text_context) = 0;
};

using OpenResult = quorvane_support::Result<std::unique_ptr<Loaded>, SttError>;

// The threads an engine decodes with: the processor's threads, at most 4.
unsigned decode_threads();

// Opens the model at `path` on the processor (no GPU here) with
// `decode_threads()`; the worker's default opener. A build without the
// native inference libraries answers an Open error.
OpenResult open_file(const std::filesystem::path& path, bool parakeet);

}  // namespace quorvane::engine
