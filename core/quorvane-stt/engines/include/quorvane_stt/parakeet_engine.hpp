// The Parakeet TDT speech engine, reached only through the qv_parakeet shim.
// Audio longer than a minute is decoded in chunks cut at quiet moments, one
// independent run per chunk. One thread uses an engine at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_stt/audio.hpp"
#include "quorvane_stt/stt_error.hpp"
#include "quorvane_stt/transcript.hpp"
#include "quorvane_support/result.hpp"

struct qv_parakeet;

namespace quorvane_stt {

// Which model a file holds, told by its vocabulary size.
struct ParakeetModel {
    enum class Kind { V3, V2, Unknown };
    Kind kind = Kind::Unknown;
    std::int32_t n_vocab = 0;

    static ParakeetModel from_vocabulary(std::int32_t n_vocab) noexcept;
    std::string name() const;
    // The language codes it serves, in order; none for an unknown model.
    std::span<const std::string_view> languages() const noexcept;
    friend bool operator==(const ParakeetModel&, const ParakeetModel&) = default;
};

class ParakeetEngine {
public:
    static void silence_logs();

    static quorvane_support::Result<ParakeetEngine, SttError> open(
        const std::filesystem::path& model, std::int32_t threads, bool use_gpu);

    // Compared after trimming and lower-casing ASCII letters.
    bool serves(std::string_view language) const;

    // A language the model does not serve is refused before any audio is
    // touched. The transcript has no language.
    quorvane_support::Result<Transcript, SttError> transcribe(const AudioBuffer& audio,
                                                              std::string_view language);

    // The samples in chunks of at most 60 s, each checked again and decoded
    // as its own run; the texts joined with join_chunks. Any failure drops
    // the texts gathered so far.
    quorvane_support::Result<std::string, SttError> decode_chunked(std::span<const float> samples);

    // One run over the samples; an error message on failure.
    quorvane_support::Result<std::string, std::string> decode(std::span<const float> samples);

    const std::string& file_name() const noexcept { return file_name_; }
    const ParakeetModel& model() const noexcept { return model_; }
    std::int32_t n_vocab() const noexcept { return model_.n_vocab; }
    const std::optional<std::string>& last_language() const noexcept { return last_language_; }
    std::int32_t threads() const noexcept { return threads_; }
    bool use_gpu() const noexcept { return use_gpu_; }

private:
    struct Close {
        void operator()(qv_parakeet* handle) const noexcept;
    };
    ParakeetEngine(std::unique_ptr<qv_parakeet, Close> handle, std::string file_name,
                   ParakeetModel model, std::int32_t threads, bool use_gpu);

    std::unique_ptr<qv_parakeet, Close> handle_;
    std::string file_name_;
    std::optional<std::string> last_language_;
    ParakeetModel model_;
    std::int32_t threads_ = 1;
    bool use_gpu_ = false;
};

}  // namespace quorvane_stt
