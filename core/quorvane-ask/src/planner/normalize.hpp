// The normalisation, word-boundary and content-word tables
// (data/planner-phrases.json and data/vocab.json), and the text rules built
// on them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_ask::planner::normalize {

struct InformalToken {
    std::string from;
    std::string to;
};

struct NormalizeTables {
    std::vector<InformalToken> informal_date_tokens;  // applied in order
};

// Code-point ranges [first, last] of scripts written without spaces; a pair
// whose first exceeds its last holds no character.
struct WordBoundaryTable {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unspaced_scalar_ranges;
};

struct ContentWordsTable {
    std::set<std::string> stopwords;
};

struct HasContentWordsTable {
    std::uint64_t min_token_length = 0;  // grapheme clusters
};

}  // namespace quorvane_ask::planner::normalize

// The planner's shared text rules. Units: offsets and spans are bytes into
// UTF-8 text, on scalar boundaries; lengths are grapheme clusters unless a
// function says otherwise. Every function accepts any text.
namespace quorvane_ask::planner::normalize {

// The canonical question text: full lower case, apostrophes folded, informal
// date tokens rewritten as whole words.
std::string normalized(std::string_view text);
// Lower case and apostrophes folded; nothing rewritten or trimmed.
std::string normalized_name(std::string_view text);
// U+2018, U+2019, U+0060 and U+00B4 become U+0027; anything else stays.
char32_t fold_apostrophes(char32_t c);
bool is_apostrophe(char32_t c);
// The informal date tokens of the phrase document rewritten, in any letter
// case, where they stand as words; other text keeps its case.
std::string expanded_informal_date_tokens(std::string_view text);

// The lower-cased alphanumeric runs that are no stop word, joined by single
// spaces.
std::string content_words(std::string_view text);
// Whether some content word is long enough and neither in `excluded` nor a
// generic category word.
bool has_content_words(std::string_view text, const std::set<std::string>& excluded = {});
// The alphanumeric runs of `text`, as they are.
std::set<std::string> tokens(std::string_view text);

// Every occurrence of `phrase` in `text` that stands as a whole phrase: a
// boundary is needed only beside a spaced word character.
std::vector<std::pair<std::size_t, std::size_t>> whole_phrase_spans(std::string_view phrase,
                                                                    std::string_view text);
bool contains_whole_phrase(std::string_view phrase, std::string_view text);

std::optional<char32_t> first_char(std::string_view text);
// The first scalar of the last grapheme before `offset`; none at 0.
std::optional<char32_t> prev_char(std::string_view text, std::size_t offset);
// The offset after `count` graphemes forward (at most the end) or back (at
// least 0) from `offset`.
std::size_t advance_graphemes(std::string_view text, std::size_t offset, std::size_t count);
std::size_t retreat_graphemes(std::string_view text, std::size_t offset, std::size_t count);
std::size_t grapheme_count(std::string_view text);

// Inside one of the ranges of scripts written without spaces.
bool in_unspaced_range(char32_t c);
// Alphanumeric (the Alphabetic property, or a number of category Nd, Nl or
// No) and outside every unspaced range.
bool is_spaced_word_char(char32_t c);
// The first scalar is alphabetic and in an unspaced range.
bool is_unspaced_token(std::string_view text);
// `text` without the leading and trailing scalars that are neither
// alphabetic nor numeric.
std::string_view trimmed_to_alphanumeric(std::string_view text);

// A stable sort, most graphemes first; equally long items keep their order.
template <class Item, class TextOf>
void sort_longest_first(std::vector<Item>& items, TextOf text_of) {
    std::vector<std::pair<std::size_t, Item>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        const std::size_t length = grapheme_count(std::string_view(text_of(item)));
        keyed.emplace_back(length, std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].second);
}

inline void sort_longest_first(std::vector<std::string>& items) {
    sort_longest_first(items, [](const std::string& s) -> const std::string& { return s; });
}

}  // namespace quorvane_ask::planner::normalize
