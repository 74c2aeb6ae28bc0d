// Where phrases occur in a word list, as whole consecutive words.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cleanup/guard/tokens.hpp"

namespace quorvane::cleanup::guard {

// One flag per word, by position.
using Flags = std::vector<bool>;

// Flags every position inside an occurrence of one of the phrases;
// overlapping occurrences all count, empty phrases never match. With
// `restrict_to`, an occurrence counts only when the flag at its last position
// is set (a cue that must be followed by clause punctuation). The cost is
// phrases times positions times phrase length: linear in each.
Flags cover(std::span<const std::string> words, std::span<const Words> phrases,
            const Flags* restrict_to = nullptr);

}  // namespace quorvane::cleanup::guard
