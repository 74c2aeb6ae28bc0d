// The word rules that decide whether a word is specific enough to tie a
// question to a note.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::rerank::guards {

// At least four grapheme clusters, or two for a word that starts with a
// Hangul syllable.
bool meets_length_floor(std::string_view word);

// One of the built-in words too common in questions to be distinctive.
bool common_word(std::string_view word);

// The content words of `text` that meet the length floor and are no common
// word of a question, in order of appearance (repeats kept).
std::vector<std::string> distinctive_words(std::string_view text);

struct RawWord {
    std::string word;  // case kept, edge punctuation and a possessive 's dropped
    bool starts_clause = false;
};

// The words of `text` split at white space, each flagged when the piece before
// it ended a clause (or there was none).
std::vector<RawWord> raw_words(std::string_view text);

// The words of `raw_words`, lower-cased.
std::vector<std::string> tokens(std::string_view text);

// The same word for retrieval: equal, or one a prefix of the other when both
// have five graphemes, or one inside the other when it has six.
bool words_match(std::string_view a, std::string_view b);

bool shares_distinctive_word(std::string_view a, std::string_view b);

// A shared distinctive word, or for two texts in unspaced scripts (Hangul
// aside) a common run of at least four characters.
bool shares_anchor(std::string_view a, std::string_view b);

// The indices, ascending, of the texts holding every distinctive word of the
// question, at most `limit` of them.
std::vector<std::size_t> lexical_rescue(std::string_view question, const std::vector<std::string>& texts,
                                        std::size_t limit);

// A short question in a spaced script whose band notes, all in its own
// script and language, share none of its distinctive words.
bool confident_band_lacks_anchor(std::string_view question, const std::vector<std::string>& band,
                                 const std::function<AskLanguage(std::string_view)>& language_of);

}  // namespace quorvane_ask::rerank::guards
