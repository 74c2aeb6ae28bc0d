// Where the words of a query or a topic occur in a note's plain text, and the
// window of that text shown around the first occurrence.
//
// Every position here is an index of an extended grapheme cluster of the
// text in question; ranges are half-open. No normalisation is applied to
// texts or queries. Every function accepts any text and none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_ask/ask_language.hpp"

namespace quorvane_ask::search::highlight {

struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// One word, or one CJK piece, of a text.
struct Term {
    std::size_t start = 0;
    std::size_t end = 0;
    bool cjk = false;
    friend bool operator==(const Term&, const Term&) = default;
};

// The text to show and the ranges to mark in it: ascending, neither
// overlapping nor touching.
struct Snippet {
    std::string text;
    std::vector<Range> ranges;
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

// The clusters of `text`, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);

// Holds a CJK character (Hangul, kana, Han and their compatibility blocks).
bool is_cjk_grapheme(std::string_view grapheme);

// The comparison key: variation selectors dropped, full lower case, the
// final sigma read as U+03C3.
std::u32string key(std::string_view text);

// The query lower-cased and cut into maximal runs of clusters that start
// alphanumeric, in query order, repeats kept.
std::vector<std::string> tokenize(std::string_view query);

// Runs of alphanumeric clusters of one CJK-ness; a CJK run of two or more
// becomes its overlapping pairs. A cluster holding a variation selector
// closes its run.
std::vector<Term> terms(const std::vector<std::string_view>& graphemes);

// The concatenated keys of the clusters.
std::u32string latin_text(const std::vector<std::string_view>& graphemes);
// Per term: its latin_text, or none for a CJK term.
std::vector<std::optional<std::u32string>> latin_texts(
    const std::vector<Term>& terms, const std::vector<std::string_view>& graphemes);

// Sorted by start (stable); overlapping and touching ranges merged.
std::vector<Range> merge(std::vector<Range> ranges);

// The merged ranges where any token matches the text: the last Latin term of
// a token matches as a prefix, CJK by pairs.
std::vector<Range> ranges_in(const std::vector<std::string_view>& graphemes,
                             const std::vector<std::string>& tokens);

// The whole text when there is no range or it fits; otherwise `window`
// clusters from a third of a window before the first range, with an ellipsis
// on each cut side, the ranges shifted into it and cut at its end.
Snippet windowed(std::string_view text, const std::vector<std::string_view>& graphemes,
                 const std::vector<Range>& ranges, std::size_t window);

// The query's matches in `text`, windowed.
Snippet snippet(std::string_view text, std::string_view query, std::size_t window);

// A topic's words marked in a note's plain text, windowed: plain words as
// tokens, short words only in their exact forms.
Snippet topic_snippet(std::string_view text, std::string_view topic, AskLanguage language,
                      std::size_t window);

}  // namespace quorvane_ask::search::highlight
