/*
 * Holds the fixed table of speech models and looks rows up by key. The rows have static storage,
 * so a pointer from model_for stays valid for the whole run, and the language lists they refer to
 * are static arrays as well.
 */
#include "quorvane_stt/catalogue.hpp"

namespace quorvane_stt::catalogue {

namespace {

constexpr std::string_view kNine[] = {"en", "es", "pt", "fr", "de", "ru", "zh", "ja", "ko"};
constexpr std::string_view kSix[] = {"en", "es", "pt", "fr", "de", "ru"};
constexpr std::string_view kEnglish[] = {"en"};

constexpr std::uint64_t kMiB = 1'048'576;

}  // namespace

// Whatever is not Whisper reads as "parakeet", so a further engine needs a branch of its own here.
std::string_view engine_word(Engine engine) noexcept {
    return engine == Engine::Whisper ? "whisper" : "parakeet";
}

// An override replaces the table's peak instead of adding to it. The value is widened to 64 bits
// before the multiplication: 1307 MiB gives 1,370,488,832 bytes.
std::uint64_t SttModel::peak_bytes() const noexcept {
    return static_cast<std::uint64_t>(peak_mib_override.value_or(peak_mib)) * kMiB;
}

// One row per model, in the catalogue's order.
// clang-format off
const std::array<SttModel, 5> kCatalogue = {{
    {"whisper-base", "Whisper base", Engine::Whisper, "ggml-base-q5_1.bin",
     "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898", kNine, {}, 59'707'625, 229,
     std::nullopt, 10, true, false},
    {"whisper-small", "Whisper small", Engine::Whisper, "ggml-small-q5_1.bin",
     "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb", kNine, kNine, 190'085'487, 431,
     std::nullopt, 20, true, false},
    {"whisper-turbo", "Whisper large v3 turbo", Engine::Whisper, "ggml-large-v3-turbo-q5_0.bin",
     "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2", kNine, kNine, 574'041'195, 838,
     std::nullopt, 30, true, true},
    {"parakeet-v3", "Parakeet TDT 0.6B v3", Engine::Parakeet, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
     "4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e", kSix, kSix, 668'757'119, 934, 1307,
     40, false, false},
    {"parakeet-v2", "Parakeet TDT 0.6B v2", Engine::Parakeet, "ggml-parakeet-tdt-0.6b-v2-q8_0.bin",
     "e6e008e2456cef5037dbb15f0e3f6c211cc4b6819316014323301d04e799257b", kEnglish, kEnglish, 658'909'748,
     921, 1307, 50, false, false},
}};
// clang-format on

const SttModel* model_for(std::string_view key) noexcept {
    for (const auto& model : kCatalogue) {
        // The match is exact and case-sensitive; an unknown key gives null.
        if (model.key == key) return &model;
    }
    return nullptr;
}

}  // namespace quorvane_stt::catalogue
