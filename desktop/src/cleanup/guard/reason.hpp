// Why the guard refused a rewrite. The codes and words are recorded with a
// take in the dictation history, so neither may change.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvane::cleanup::guard {

enum class Reason : std::uint8_t {
    empty = 0,       // the candidate has no tokens
    layout = 1,      // the blank and bullet lines differ
    longer = 2,      // the candidate is too long
    new_words = 3,   // too many candidate words occur nowhere in the source
    numbers = 4,     // a number, numeral word or sign changed
    negation = 5,    // a negation word changed
    when = 6,        // a time word changed
    correction = 7,  // a self-correction cue vanished without its correction
    inserted = 8,    // the rewrite added content
    changed = 9,     // words replaced, dropped or rearranged, or a question lost
    shorter = 10,    // the candidate is too short
};

// "empty", "layout", "longer", "new_words", "numbers", "negation", "when",
// "correction", "inserted", "changed", "shorter".
std::string_view word(Reason reason) noexcept;

}  // namespace quorvane::cleanup::guard
