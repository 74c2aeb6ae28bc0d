// The whisper speech engine: a loaded whisper.cpp model, reached only
// through the qv_whisper shim. One thread uses an engine at a time (the
// speech worker owns it); each run is independent of the one before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane_stt/audio.hpp"
#include "quorvane_stt/stt_error.hpp"
#include "quorvane_stt/transcript.hpp"
#include "quorvane_support/result.hpp"

struct qv_whisper;

namespace quorvane_stt {

struct VariantOptions {
    std::optional<std::string> initial_prompt;
    bool auto_detect = false;      // let whisper detect the language
    bool no_text_context = false;  // no decoder text context at all
};

class WhisperEngine {
public:
    // Switches whisper.cpp's and ggml's logging off for the whole process;
    // called once before any model is opened.
    static void silence_logs();

    static quorvane_support::Result<WhisperEngine, SttError> open(
        const std::filesystem::path& model, std::int32_t threads, bool use_gpu);

    // Needs an explicit language: the engine never guesses one here. The
    // text is collapsed, not trimmed.
    quorvane_support::Result<Transcript, SttError> transcribe(const AudioBuffer& audio,
                                                              std::string_view language);

    // A probe run: the language may be empty when auto_detect is set, and
    // the text is not collapsed.
    quorvane_support::Result<Transcript, SttError> transcribe_variant(
        const AudioBuffer& audio, std::string_view language, const VariantOptions& options);

    // The last run's text, invalid UTF-8 replaced; an error message when it
    // cannot be sized or read.
    static quorvane_support::Result<std::string, std::string> read_text(qv_whisper* handle);

    const std::string& file_name() const noexcept { return file_name_; }
    std::int32_t threads() const noexcept { return threads_; }
    bool use_gpu() const noexcept { return use_gpu_; }

private:
    struct Close {
        void operator()(qv_whisper* handle) const noexcept;
    };
    WhisperEngine(std::unique_ptr<qv_whisper, Close> handle, std::string file_name,
                  std::int32_t threads, bool use_gpu);

    std::unique_ptr<qv_whisper, Close> handle_;
    std::string file_name_;
    std::int32_t threads_ = 1;
    bool use_gpu_ = false;
};

}  // namespace quorvane_stt
