// The characters of a read-all word: letters and digits of any script, "-"
// and "'".
#pragma once

#include <string>
#include <string_view>

#include "localization/text.hpp"
#include "planner/trim.hpp"

namespace quorvane_ask::readall::plan {

inline bool is_word_char(char32_t c) {
    return localization::text::is_alphanumeric(c) || c == U'-' || c == U'\'';
}

// `word` without the characters at its ends that are no word characters.
inline std::string trimmed_word(std::string_view word) {
    return std::string(planner::trim::both_if(word, [](char32_t c) { return !is_word_char(c); }));
}

}  // namespace quorvane_ask::readall::plan
