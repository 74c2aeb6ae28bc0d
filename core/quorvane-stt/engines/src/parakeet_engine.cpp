/*
 * Runs speech audio through a Parakeet model and returns its text. Opening checks the path, loads
 * the model through the shim and derives the served languages from the vocabulary size; those
 * languages then gate every transcribe call. An accepted clip is cut into chunks, each chunk is
 * run and read back on the same handle, and the joined text is collapsed last. The handle holds
 * the result of its latest run, so a text has to be read before the next run starts. Failures
 * travel back as values, and decode's plain messages become SttError one level up.
 */
#include "quorvane_stt/parakeet_engine.hpp"

#include <qv_parakeet.h>

#include <array>
#include <vector>

#include "model_file.hpp"
#include "quorvane_stt/chunks.hpp"
#include "quorvane_stt/collapse.hpp"
#include "quorvane_stt/speech_to_text.hpp"
#include "quorvane_stt/transcript_text.hpp"
#include "quorvane_support/debug_quoted.hpp"
#include "run_text.hpp"

namespace quorvane_stt {

// Fails the build here if the engine stops meeting the SpeechToText concept.
static_assert(SpeechToText<ParakeetEngine>);

namespace {

using quorvane_support::fail;
namespace detail = engine_detail;

// The codes are lower case because serves lower-cases its input before comparing. Their order is
// the order in which a refusal message lists them.
constexpr std::array<std::string_view, 25> v3_languages = {
    "bg", "cs", "da", "de", "el", "en", "es", "et", "fi", "fr", "hr", "hu", "it",
    "lt", "lv", "mt", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "uk"};
constexpr std::array<std::string_view, 1> v2_languages = {"en"};

// Only A to Z change, whatever the locale, so bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Codes are parted by single spaces. No codes give an empty string, which a refusal for an unknown
// model shows as "covers []".
std::string joined_codes(std::span<const std::string_view> codes) {
    std::string out;
    for (const std::string_view code : codes) {
        if (!out.empty()) out += ' ';
        out += code;
    }
    return out;
}

}  // namespace

// The match is exact: 8192 is V3, 1024 is V2, and 1023 or -1 is Unknown. The count is kept in each
// case, so name() can report it for a model it does not recognise.
ParakeetModel ParakeetModel::from_vocabulary(std::int32_t n_vocab) noexcept {
    const Kind kind = n_vocab == 8192 ? Kind::V3 : n_vocab == 1024 ? Kind::V2 : Kind::Unknown;
    return ParakeetModel{kind, n_vocab};
}

std::string ParakeetModel::name() const {
    switch (kind) {
        case Kind::V3:
            return "parakeet-tdt-0.6b-v3";
        case Kind::V2:
            return "parakeet-tdt-0.6b-v2";
        case Kind::Unknown:
            break;
    }
    return "unknown (n_vocab = " + std::to_string(n_vocab) + ")";
}

// The spans point at constants with static storage, so they stay valid after the model object is
// gone.
std::span<const std::string_view> ParakeetModel::languages() const noexcept {
    switch (kind) {
        case Kind::V3:
            return v3_languages;
        case Kind::V2:
            return v2_languages;
        case Kind::Unknown:
            break;
    }
    return {};
}

// unique_ptr calls this only for a non-null handle, so an engine that has been moved from closes
// nothing.
void ParakeetEngine::Close::operator()(qv_parakeet* handle) const noexcept {
    qv_parakeet_close(handle);
}

// Private, so that an engine is built through open, which has already ruled out a null handle.
ParakeetEngine::ParakeetEngine(std::unique_ptr<qv_parakeet, Close> handle, std::string file_name,
                               ParakeetModel model, std::int32_t threads, bool use_gpu)
    : handle_(std::move(handle)),
      file_name_(std::move(file_name)),
      model_(model),
      threads_(threads),
      use_gpu_(use_gpu) {}

void ParakeetEngine::silence_logs() {
    qv_parakeet_silence_logs();
}

quorvane_support::Result<ParakeetEngine, SttError> ParakeetEngine::open(
    const std::filesystem::path& model, std::int32_t threads, bool use_gpu) {
    const std::string path = QV_TRY(detail::model_c_path(model));
    std::unique_ptr<qv_parakeet, Close> handle(qv_parakeet_open(path.c_str(), use_gpu ? 1 : 0));
    if (!handle)
        return fail(
            SttError::engine("libparakeet 1.9.4 refused " + detail::display_path(model) +
                             " — the file exists but is not a ggml Parakeet model it can load (a "
                             "GGUF export is the usual cause: this build reads the legacy ggml "
                             "format only, magic 0x67676d6c)"));
    // The vocabulary is read before the handle is moved into the engine, because the local handle
    // is null after the move.
    const ParakeetModel kind =
        ParakeetModel::from_vocabulary(qv_parakeet_model_n_vocab(handle.get()));
    return ParakeetEngine(std::move(handle), detail::model_file_name(model), kind, threads,
                          use_gpu);
}

// " EN " becomes "en" and matches, while "e n" does not, since only the ends are trimmed. An empty
// language matches no code.
bool ParakeetEngine::serves(std::string_view language) const {
    const std::string code = ascii_lower(trim_white_space(language));
    for (const std::string_view served : model_.languages())
        if (served == code) return true;
    return false;
}

quorvane_support::Result<Transcript, SttError> ParakeetEngine::transcribe(
    const AudioBuffer& audio, std::string_view language) {
    if (!serves(language))
        return fail(SttError::engine("parakeet does not transcribe " + quorvane_support::debug_quoted(language) +
                                     " — this model (" + model_.name() + ") covers [" +
                                     joined_codes(model_.languages()) + "]"));
    // Recorded as given, untrimmed, and before decoding, so it also names the language of a clip
    // whose decode then fails. A refused language leaves the earlier value in place.
    last_language_ = std::string(language);
    const std::string text = QV_TRY(decode_chunked(audio.samples()));
    return Transcript{collapse(text).text, std::nullopt};
}

quorvane_support::Result<std::string, SttError> ParakeetEngine::decode_chunked(
    std::span<const float> samples) {
    // Each entry is the index just past a chunk's last sample, so a chunk begins where the one
    // before it ended.
    const std::vector<std::size_t> ends = split_points(samples);
    // Empty input also comes back as one chunk and goes to decode, so it is reported as a failed
    // run and not as AudioError::Empty.
    if (ends.size() == 1)
        return decode(samples).map_error(
            [](std::string m) { return SttError::engine(std::move(m)); });
    std::vector<std::string> texts;
    texts.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        const std::span<const float> chunk = samples.subspan(start, end - start);
        start = end;
        if (chunk.empty()) return fail(SttError::audio({AudioError::Empty{}}));
        // first_non_finite answers the chunk's size when it finds nothing. The reported index
        // counts from the start of this chunk, not of the whole recording.
        if (const std::size_t bad = first_non_finite(chunk); bad != chunk.size())
            return fail(SttError::audio({AudioError::NotFinite{bad}}));
        auto text = decode(chunk);
        if (!text) return fail(SttError::engine(std::move(text).error()));
        texts.push_back(std::move(*text));
    }
    return join_chunks(texts);
}

quorvane_support::Result<std::string, std::string> ParakeetEngine::decode(
    std::span<const float> samples) {
    // Has to come before the cast, since a larger count would not fit in the shim's int.
    if (samples.size() > detail::largest_run) return fail(detail::too_many_samples(samples.size()));
    const int count = static_cast<int>(samples.size());
    if (const int r = qv_parakeet_run(handle_.get(), samples.data(), count, threads_))
        return fail("parakeet_full returned " + std::to_string(r));
    return detail::read_run_text(handle_.get(), &qv_parakeet_text_len, &qv_parakeet_text);
}

}  // namespace quorvane_stt
