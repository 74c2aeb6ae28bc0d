// The word rules that decide whether a word is specific enough to tie a
// question to a note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::rerank::guards {

// At least four grapheme clusters, or two for a word that starts with a
// Hangul syllable.
bool meets_length_floor(std::string_view word);

// One of the built-in words too common in questions to be distinctive.
bool common_word(std::string_view word);

// The content words of `text` that meet the length floor and are no common
// word of a question, in order of appearance (repeats kept).
std::vector<std::string> distinctive_words(std::string_view text);

}  // namespace quorvane_ask::rerank::guards
