// The nine languages of the question pipeline.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvane_ask {

enum class AskLanguage { En, Es, Pt, Fr, De, Ru, Zh, Ja, Ko };

inline constexpr std::array<AskLanguage, 9> all_ask_languages = {
    AskLanguage::En, AskLanguage::Es, AskLanguage::Pt, AskLanguage::Fr, AskLanguage::De,
    AskLanguage::Ru, AskLanguage::Zh, AskLanguage::Ja, AskLanguage::Ko};

// The two-letter code by which documents key a language ("en" ... "ko").
constexpr std::string_view code(AskLanguage language) {
    constexpr std::array<std::string_view, 9> codes = {"en", "es", "pt", "fr", "de",
                                                       "ru", "zh", "ja", "ko"};
    return codes[static_cast<std::size_t>(language)];
}

// The language a two-letter code names, none for any other text.
constexpr std::optional<AskLanguage> from_code(std::string_view text) {
    for (AskLanguage language : all_ask_languages) {
        if (code(language) == text) return language;
    }
    return std::nullopt;
}

}  // namespace quorvane_ask
