/*
 * Adapts the two native speech libraries to the Loaded interface, or answers every open with an
 * error when they are not built in. Opening picks a library, wraps its engine in the matching
 * adapter and hands that over as a Loaded. Each decode then converts the audio on the way in, and
 * the transcript or error on the way out, so no library type reaches the worker.
 */
#include "stt/native_engine.hpp"

#ifdef QUORVANE_STT_ENGINES
#include <mutex>

#include "quorvane_stt/collapse.hpp"
#include "quorvane_stt/parakeet_engine.hpp"
#include "quorvane_stt/whisper_engine.hpp"
#endif

namespace quorvane::engine {

#ifdef QUORVANE_STT_ENGINES

namespace {

SttError decode_error(const quorvane_stt::SttError& error) {
    // The text stays empty so that display() fills in its own sentence for a missing model.
    if (error.is<quorvane_stt::SttError::ModelNotPresent>())
        return {SttError::Kind::ModelNotInstalled, ""};
    return {SttError::Kind::Decode, error.display()};
}

// The worker's buffer was checked with the same rules; checking again here
// only converts it.
quorvane_support::Result<quorvane_stt::AudioBuffer, SttError> core_audio(const AudioBuffer& audio) {
    // The worker's buffer keeps neither its rate nor its channel count, so both are supplied here.
    // That is right only while the library's sample_rate equals the 16,000 Hz that
    // AudioBuffer::create insists on.
    auto checked = quorvane_stt::AudioBuffer::create(audio.samples(), quorvane_stt::sample_rate, 1);
    if (!checked)
        return quorvane_support::fail(SttError{SttError::Kind::Decode, checked.error().display()});
    return *checked;
}

TranscriptResult converted(
    quorvane_support::Result<quorvane_stt::Transcript, quorvane_stt::SttError> heard) {
    // A decode can also end in ModelNotInstalled, not only in Decode, because decode_error tells
    // the missing model apart.
    if (!heard) return quorvane_support::fail(decode_error(heard.error()));
    return Transcript{std::move(heard->text), std::move(heard->language)};
}

class Whisper : public Loaded {
public:
    explicit Whisper(quorvane_stt::WhisperEngine engine) : engine_(std::move(engine)) {}
    Kind kind() const override { return Kind::Whisper; }
    TranscriptResult transcribe(const AudioBuffer& audio, std::string_view language) override {
        const auto checked = QV_TRY(core_audio(audio));
        return converted(engine_.transcribe(checked, language));
    }
    TranscriptResult transcribe_variant(const AudioBuffer& audio, std::string_view language,
                                        const std::optional<std::string>& prompt, bool detect,
                                        bool no_text_context) override {
        const auto checked = QV_TRY(core_audio(audio));
        return converted(
            engine_.transcribe_variant(checked, language, {prompt, detect, no_text_context}));
    }

private:
    quorvane_stt::WhisperEngine engine_;
};

class Parakeet : public Loaded {
public:
    explicit Parakeet(quorvane_stt::ParakeetEngine engine) : engine_(std::move(engine)) {}
    Kind kind() const override { return Kind::Parakeet; }
    // The worker sends no language when the take names none; the model's
    // own languages then stand, and the audio is decoded as it is.
    TranscriptResult transcribe(const AudioBuffer& audio, std::string_view language) override {
        const auto checked = QV_TRY(core_audio(audio));
        if (!language.empty()) return converted(engine_.transcribe(checked, language));
        // This path calls the chunked decoder directly, so repetition is collapsed here. No
        // language is reported, as none was named.
        auto text = engine_.decode_chunked(checked.samples());
        if (!text) return quorvane_support::fail(decode_error(text.error()));
        return Transcript{quorvane_stt::collapse(*text).text, std::nullopt};
    }
    // The prompt and both switches are ignored. A call with detection on and an empty language
    // therefore takes the path without a language in transcribe.
    TranscriptResult transcribe_variant(const AudioBuffer& audio, std::string_view language,
                                        const std::optional<std::string>&, bool, bool) override {
        return transcribe(audio, language);
    }

private:
    quorvane_stt::ParakeetEngine engine_;
};

void silence_once() {
    static std::once_flag once;
    // call_once also holds back a second thread until the first has finished, so no open gets
    // ahead of the silencing.
    std::call_once(once, [] {
        quorvane_stt::WhisperEngine::silence_logs();
        quorvane_stt::ParakeetEngine::silence_logs();
    });
}

// Engine and Adapter must belong together: the adapter is built from the engine that Engine::open
// yields.
template <class Engine, class Adapter>
OpenResult open_as(const std::filesystem::path& path, unsigned threads) {
    auto opened = Engine::open(path, static_cast<std::int32_t>(threads), false);
    if (!opened) {
        // The error's type depends on Engine, so the template keyword is needed for the compiler
        // to read is<...> as a member template. A missing model is kept apart from other open
        // failures so that describe() can point at the download.
        if (opened.error().template is<quorvane_stt::SttError::ModelNotPresent>())
            return quorvane_support::fail(SttError{SttError::Kind::ModelNotInstalled, ""});
        return quorvane_support::fail(SttError{SttError::Kind::Open, opened.error().display()});
    }
    // The caller owns the adapter and may delete it through Loaded, whose destructor is virtual.
    return std::unique_ptr<Loaded>(std::make_unique<Adapter>(std::move(*opened)));
}

}  // namespace

OpenResult open_native(const std::filesystem::path& path, bool parakeet, unsigned threads) {
    silence_once();
    if (parakeet) return open_as<quorvane_stt::ParakeetEngine, Parakeet>(path, threads);
    return open_as<quorvane_stt::WhisperEngine, Whisper>(path, threads);
}

#else

// The message gives the file name without its folders: for models/a.bin with parakeet set it ends
// in "(a.bin)".
OpenResult open_native(const std::filesystem::path& path, bool parakeet, unsigned) {
    return quorvane_support::fail(
        SttError{SttError::Kind::Open, std::string(parakeet ? "the Parakeet" : "the whisper") +
                                           " engine is not part of this build (" +
                                           path.filename().string() + ")"});
}

#endif

}  // namespace quorvane::engine
