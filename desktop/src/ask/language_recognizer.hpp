// The system's reading of a text's language: hypotheses with probabilities,
// constrained to a set of languages. The host asks it only for the Latin
// languages the question pipeline tells apart by their words.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::ask {

struct LanguageHypothesis {
    std::string code;  // two letters, as the recogniser names it
    double probability = 0;
};

class LanguageRecognizer {
public:
    virtual ~LanguageRecognizer() = default;
    // At most `limit` hypotheses among `languages`, in any order.
    virtual std::vector<LanguageHypothesis> hypotheses(std::string_view text,
                                                       std::span<const std::string> languages,
                                                       std::size_t limit) const = 0;
};

// Debian's CLD2: a language's percent of the text over 100, or 0 when CLD2
// does not call its reading reliable.
class Cld2Recognizer final : public LanguageRecognizer {
public:
    std::vector<LanguageHypothesis> hypotheses(std::string_view text,
                                               std::span<const std::string> languages,
                                               std::size_t limit) const override;
};

}  // namespace quorvane::ask
