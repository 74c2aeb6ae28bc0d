// The fixed catalogue of the on-device speech models: what each model is,
// which languages it hears, how much memory it needs and the pin (size and
// SHA-256) its file is checked against. The order of `kCatalogue` is the
// order of every list built from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane_stt::catalogue {

enum class Engine { Whisper, Parakeet };

std::string_view engine_word(Engine engine) noexcept;  // "whisper", "parakeet"

struct SttModel {
    std::string_view key;
    std::string_view display_name;
    Engine engine;
    std::string_view file;
    std::string_view sha256;  // lower-case hex of the whole file; only detects damage
    std::span<const std::string_view> languages;
    std::span<const std::string_view> automatic_languages;
    std::uint64_t bytes;
    std::uint32_t peak_mib;
    std::optional<std::uint32_t> peak_mib_override;
    std::uint32_t rank;
    bool auto_detects_language;
    bool no_text_context;

    // The resident memory while transcribing: the override when there is
    // one, in bytes.
    std::uint64_t peak_bytes() const noexcept;
};

extern const std::array<SttModel, 5> kCatalogue;

inline constexpr std::string_view kDefaultModel = "whisper-base";

// The entry whose key equals `key` byte for byte; no trimming, no case folding.
const SttModel* model_for(std::string_view key) noexcept;

}  // namespace quorvane_stt::catalogue
