/*
 * Runs speech audio through a whisper.cpp model and returns its text with a language. Opening
 * checks the path, then the file's contents, and only then lets the library load it. Both kinds of
 * run turn the language into a C string, check the sample count, run the shim and read the text
 * back from the same handle, which holds the result of the latest run. The plain run insists on a
 * language and collapses the text; the variant run takes more options and returns the text as
 * read. Bad arguments are refused before the shim is called.
 */
#include "quorvane_stt/whisper_engine.hpp"

#include <qv_whisper.h>

#include "model_file.hpp"
#include "quorvane_stt/collapse.hpp"
#include "quorvane_stt/speech_to_text.hpp"
#include "quorvane_stt/transcript_text.hpp"
#include "quorvane_support/utf8.hpp"
#include "run_text.hpp"

namespace quorvane_stt {

// Fails the build here if the engine stops meeting the SpeechToText concept.
static_assert(SpeechToText<WhisperEngine>);

namespace {

using quorvane_support::fail;
namespace detail = engine_detail;

// The language as the C string the shim takes; untrimmed, as given.
quorvane_support::Result<std::string, SttError> c_string(std::string_view text,
                                                         std::string_view what) {
    // The shim would stop reading at the first NUL and silently use a shortened value. The second
    // argument names the offending input in the message.
    if (text.find('\0') != std::string_view::npos)
        return fail(SttError::engine(std::string(what) + " contains a NUL"));
    return std::string(text);
}

// The limit is tested while the count is still a size_t, so the cast to int cannot change its
// value.
quorvane_support::Result<int, SttError> sample_count(const AudioBuffer& audio) {
    const std::size_t n = audio.samples().size();
    if (n > detail::largest_run) return fail(SttError::engine(detail::too_many_samples(n)));
    return static_cast<int>(n);
}

}  // namespace

// unique_ptr calls this only for a non-null handle, so an engine that has been moved from closes
// nothing.
void WhisperEngine::Close::operator()(qv_whisper* handle) const noexcept {
    qv_whisper_close(handle);
}

WhisperEngine::WhisperEngine(std::unique_ptr<qv_whisper, Close> handle, std::string file_name,
                             std::int32_t threads, bool use_gpu)
    : handle_(std::move(handle)),
      file_name_(std::move(file_name)),
      threads_(threads),
      use_gpu_(use_gpu) {}

void WhisperEngine::silence_logs() {
    qv_whisper_silence_logs();
}

quorvane_support::Result<WhisperEngine, SttError> WhisperEngine::open(
    const std::filesystem::path& model, std::int32_t threads, bool use_gpu) {
    const std::string path = QV_TRY(detail::model_c_path(model));
    // Checked at every open, whatever a digest said before: a file damaged
    // since is refused here, not by the library.
    const char* why = nullptr;
    // Only an answer of 2 stops here, with the reason the check left in why. After any other
    // answer the load below decides, and a file it cannot load gets the second message.
    if (qv_whisper_check_file(path.c_str(), &why) == 2)
        return fail(SttError::engine(detail::display_path(model) + " is damaged (" + why +
                                     ") — remove the model and download it again"));
    std::unique_ptr<qv_whisper, Close> handle(qv_whisper_open(path.c_str(), use_gpu ? 1 : 0));
    if (!handle)
        return fail(
            SttError::engine("whisper.cpp 1.9.4 refused " + detail::display_path(model) +
                             " — the file exists but is not a ggml model it can load (a GGUF "
                             "export is the usual cause: this build reads the legacy ggml "
                             "format only)"));
    return WhisperEngine(std::move(handle), detail::model_file_name(model), threads, use_gpu);
}

// Takes a bare handle and not an engine, so it can read from any open handle. It sees only the
// latest run, so it must be called before the next one.
quorvane_support::Result<std::string, std::string> WhisperEngine::read_text(qv_whisper* handle) {
    return detail::read_run_text(handle, &qv_whisper_text_len, &qv_whisper_text);
}

quorvane_support::Result<Transcript, SttError> WhisperEngine::transcribe(
    const AudioBuffer& audio, std::string_view language) {
    // Trimmed only for this test, so a language of nothing but blanks is refused like an empty
    // one.
    if (trim_white_space(language).empty())
        return fail(SttError::engine(
            "no language — §7.1 requires an explicit language per clip, because auto-detect adds a "
            "classifier and is a §7.4 diagnostic rather than a gate configuration"));
    // A named copy, because the shim needs a terminated string that lives through the run and a
    // string_view promises no terminator.
    const std::string code = QV_TRY(c_string(language, "language"));
    const int count = QV_TRY(sample_count(audio));
    if (const int r =
            qv_whisper_run(handle_.get(), audio.samples().data(), count, code.c_str(), threads_))
        return fail(SttError::engine("whisper_full returned " + std::to_string(r)));
    auto text = read_text(handle_.get());
    if (!text) return fail(SttError::engine(std::move(text).error()));
    // The language returned is the caller's own, not one that whisper reported.
    return Transcript{collapse(*text).text, code};
}

quorvane_support::Result<Transcript, SttError> WhisperEngine::transcribe_variant(
    const AudioBuffer& audio, std::string_view language, const VariantOptions& options) {
    // With auto_detect set, a blank language gets through and reaches the shim as it stands.
    if (trim_white_space(language).empty() && !options.auto_detect)
        return fail(SttError::engine("no language, and this probe does not auto-detect"));
    const std::string code = QV_TRY(c_string(language, "language"));
    // Declared outside the if so that the string outlives the run that reads its pointer. No
    // prompt is passed as null, which keeps it distinct from a prompt that is an empty string.
    std::optional<std::string> prompt;
    if (options.initial_prompt)
        prompt = QV_TRY(c_string(*options.initial_prompt, "initial_prompt"));
    const int count = QV_TRY(sample_count(audio));
    if (const int r =
            qv_whisper_run_variant(handle_.get(), audio.samples().data(), count, code.c_str(),
                                   threads_, prompt ? prompt->c_str() : nullptr,
                                   options.auto_detect ? 1 : 0, options.no_text_context ? 1 : 0))
        return fail(SttError::engine("whisper_full returned " + std::to_string(r)));
    auto text = read_text(handle_.get());
    if (!text) return fail(SttError::engine(std::move(text).error()));
    std::optional<std::string> detected;
    // A null answer leaves detected unset, so an auto-detect transcript may carry no language. The
    // string is copied here rather than kept as a pointer into the handle.
    if (const char* used = qv_whisper_detected_language(handle_.get()))
        detected = quorvane_support::utf8::sanitize(used);
    // Without auto_detect the caller's language is returned, whatever the shim reports as used.
    if (options.auto_detect) return Transcript{std::move(*text), std::move(detected)};
    return Transcript{std::move(*text), code};
}

}  // namespace quorvane_stt
