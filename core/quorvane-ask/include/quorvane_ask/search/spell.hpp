// The did-you-mean of a query that found nothing: each word the notebook does
// not know replaced by the closest word of the notebook's vocabulary, by
// optimal string alignment over grapheme clusters. Reads only its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_ask::search::spell {

// Word to number of occurrences, ordered by the words' bytes.
using Vocabulary = std::map<std::string, std::int64_t>;

// Counts every lower-cased alphanumeric run of `text` of at least
// `min_graphemes` clusters.
void add_words(Vocabulary& vocabulary, std::string_view text, std::size_t min_graphemes);
Vocabulary vocabulary(const std::vector<std::string>& texts, std::size_t min_graphemes);

// Restricted Damerau-Levenshtein: insertion, deletion, substitution and an
// exchange of two adjacent clusters each cost 1; clusters compare by bytes.
std::size_t osa_distance(const std::vector<std::string_view>& a,
                         const std::vector<std::string_view>& b);

// The query with its unknown words corrected, rejoined by single spaces;
// none when no word changed.
std::optional<std::string> suggest(std::string_view query, const Vocabulary& vocabulary);

}  // namespace quorvane_ask::search::spell
