// The guard's word lists in the form lookups need: folded, tokenized and
// hashed, built once per process on first use (concurrent first callers
// wait for the one build) and only read afterwards.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cleanup/guard/tokens.hpp"
#include "speech/lang.hpp"

namespace quorvane::cleanup::guard {

using speech::Lang;

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;

// The languages whose lists a check consults: its own, or all nine when it
// has none, as the index range [first, last) in `Lang` order.
struct Applicable {
    int first;
    int last;
};
inline Applicable applicable(std::optional<Lang> lang) noexcept {
    if (!lang) return {0, Lang::count};
    return {lang->id, lang->id + 1};
}

struct FoldedTables {
    struct Row {
        WordSet numbers;
        WordSet negations;
        WordSet times;
    };
    std::array<Row, Lang::count> rows;
};

// The number, negation and time words of each language, folded.
const FoldedTables& folded_tables();

// Every other list, folded (sets and prefixes) or tokenized (phrases).
struct PhraseTables {
    using PerLang = std::array<std::vector<Words>, Lang::count>;
    PerLang fillers;
    PerLang correction_cues;
    PerLang bare_no_cues;
    PerLang cjk_when;
    PerLang cjk_questions;
    std::vector<Words> japanese_negation;
    std::array<WordSet, Lang::count> question_words;
    // The question words of every language but "was" and "comment", which
    // are ordinary words in the other languages.
    WordSet question_words_any;
    WordSet cjk_numerals;
    WordSet english_openers;
    WordSet japanese_particles;
    std::vector<std::string> korean_negation_stems;
    std::vector<std::string> korean_when_stems;
    std::vector<std::string> korean_question_stems;
    std::vector<std::string> korean_particles;
};

const PhraseTables& phrase_tables();

}  // namespace quorvane::cleanup::guard
