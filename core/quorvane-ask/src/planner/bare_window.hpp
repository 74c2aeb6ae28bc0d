// The bare-window tables of data/planner-phrases.json ("bareWindow") and of
// data/vocab.json ("bareWindowFillers"), and the test whether a question
// names a time and nothing else worth searching for.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_ask/regex.hpp"

namespace quorvane_ask::planner::bare_window {

struct CjkFillers {
    std::vector<std::string> values;
};

struct BareWindowTables {
    CjkFillers cjk_bare_window_fillers;
    std::vector<std::string> extra_strip_phrases;
    std::set<std::string> inflecting_strip_stems;
    std::uint64_t inflection_tail_letters = 0;
    std::uint64_t period_scoped_recap_tail_letters = 0;
};

// One language's fillers; `risky` words are also ordinary words.
struct ForeignFillers {
    std::set<std::string> all;
    std::set<std::string> risky;
};

struct BareWindowFillers {
    std::set<std::string> english_extra;
    std::vector<ForeignFillers> foreign;  // document order
};

// One phrase to strip. A phrase of an unspaced script is stripped wherever
// it occurs; any other as a whole word, an inflecting stem with a short
// letter tail.
struct StripPhrase {
    std::string probe;  // the first character: a text without it cannot hold the phrase
    std::string phrase;
    std::optional<Regex> pattern;
};

StripPhrase prepare(std::string_view phrase);

// Words that are no content in a bare-window question. A risky word
// (Spanish "el", German "es") counts only beside a safe word of its
// language, or when the caller allows it.
struct FillerSets {
    std::set<std::string> filler_words;
    std::vector<std::pair<std::set<std::string>, std::set<std::string>>>
        language_fillers;  // (safe, risky)
};

const FillerSets& filler_sets();

// Digits and period phrases, longest first, each replaced by one space.
std::string strip_periods(std::string_view text);
// The East Asian question fillers, longest first, each replaced by one space.
std::string strip_cjk_fillers(std::string_view text);

// No content word is left once periods and fillers are gone.
bool judge(std::string_view text, bool risky_allowed,
           const std::set<std::string>& extra_fillers = {});
bool is_bare_window_question(std::string_view question);
bool is_filler_after_a_matched_phrase(std::string_view word);

}  // namespace quorvane_ask::planner::bare_window
