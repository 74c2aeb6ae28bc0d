// The host's hint for a question's language: the system recogniser's best
// reading, trusted only when it is strong and the user's own preferred
// languages include the language the question is detected in.
#pragma once

#include <optional>
#include <quorvane_ask/languages.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ask/language_recognizer.hpp"

namespace quorvane::ask::host_reading {

struct Reading {
    quorvane_ask::AskLanguage language;
    double confidence = 0;  // rounded to three decimals
};

// The confidence a reading needs before it counts as a hint.
inline constexpr double kHintConfidence = 0.9;

// The recogniser's best reading of the bounded question among the strings
// document's recogniser languages.
std::optional<Reading> read(std::string_view question, const LanguageRecognizer& recognizer);

// The generic detector with the host's rule: the script ranges decide first,
// then a short all-ASCII text is English, then a Latin reading at the
// document's confidence floor, else English.
quorvane_ask::AskLanguage detect_with(std::string_view text, const std::optional<Reading>& reading);

// Whether a preferred language tag ("pt-BR", "PT_br") names `language` by its
// two-letter primary subtag.
bool prefers(const std::vector<std::string>& preferred, quorvane_ask::AskLanguage language);

std::optional<quorvane_ask::AskLanguage> of_question(std::string_view question,
                                                     const LanguageRecognizer& recognizer,
                                                     const std::vector<std::string>& preferred);

}  // namespace quorvane::ask::host_reading
