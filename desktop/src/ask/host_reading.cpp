/*
 * Turns a recogniser's guesses into an optional language hint. `read` picks the strongest guess,
 * `detect_with` combines it with script and length rules, and `of_question` releases the result
 * only if the reading is strong and the user prefers that language.
 */
#include "ask/host_reading.hpp"

#include <algorithm>
#include <cmath>
#include <quorvane_ask/ask.hpp>

namespace quorvane::ask::host_reading {

using quorvane_ask::AskLanguage;
namespace localization = quorvane_ask::localization;

namespace {

// The limit is exclusive: with 4, three words pass and four do not. Any byte outside ASCII fails
// at once.
bool short_ascii(std::string_view text, std::uint64_t limit) {
    std::uint64_t words = 0;
    bool in_word = false;
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words < limit;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<Reading> read(std::string_view question, const LanguageRecognizer& recognizer) {
    const auto& detect = localization::pack().detect;
    const std::string_view bounded = quorvane_ask::bounded_question(question);
    const auto hypotheses =
        recognizer.hypotheses(bounded, detect.recognizer_languages,
                              static_cast<std::size_t>(detect.recognizer_hypotheses));
    const LanguageHypothesis* best = nullptr;
    // `>=` lets the later of two equal guesses win.
    for (const auto& h : hypotheses)
        if (!best || h.probability >= best->probability) best = &h;
    if (!best) return std::nullopt;
    const auto language = quorvane_ask::from_code(best->code);
    if (!language) return std::nullopt;
    // Rounding comes before the thresholds are applied, so 0.8996 becomes 0.9 and meets
    // kHintConfidence.
    return Reading{*language, std::round(best->probability * 1000.0) / 1000.0};
}

AskLanguage detect_with(std::string_view text, const std::optional<Reading>& reading) {
    const auto& detect = localization::pack().detect;
    // No script range names English, so English here means none decided.
    if (const AskLanguage script = localization::detect(text); script != AskLanguage::En)
        return script;
    if (short_ascii(text, detect.short_query_words)) return AskLanguage::En;
    if (!reading || reading->confidence < detect.confidence_floor) return AskLanguage::En;
    // Only these Latin languages are accepted from the recogniser; any other reading falls back to
    // English.
    switch (reading->language) {
        case AskLanguage::Es:
        case AskLanguage::Pt:
        case AskLanguage::Fr:
        case AskLanguage::De:
            return reading->language;
        default:
            return AskLanguage::En;
    }
}

bool prefers(const std::vector<std::string>& preferred, AskLanguage language) {
    const std::string_view code = quorvane_ask::code(language);
    return std::any_of(preferred.begin(), preferred.end(), [&](const std::string& tag) {
        // Without a separator the whole tag is the primary part. "pt-BR" gives "pt" and matches
        // Portuguese; a three-letter "por" does not.
        const std::string_view primary = std::string_view(tag).substr(0, tag.find_first_of("-_"));
        return primary.size() == 2 && lower(primary[0]) == code[0] && lower(primary[1]) == code[1];
    });
}

std::optional<AskLanguage> of_question(std::string_view question,
                                       const LanguageRecognizer& recognizer,
                                       const std::vector<std::string>& preferred) {
    const auto reading = read(question, recognizer);
    const AskLanguage detected = detect_with(quorvane_ask::bounded_question(question), reading);
    // The confidence belongs to the reading, but the preference is checked against the detected
    // language. A short ASCII question read as Spanish at 0.95 is detected as English, so it gives
    // a hint only if English is preferred.
    if (!reading || reading->confidence < kHintConfidence || !prefers(preferred, detected))
        return std::nullopt;
    return detected;
}

}  // namespace quorvane::ask::host_reading
