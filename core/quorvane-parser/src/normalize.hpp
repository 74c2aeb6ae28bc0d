// Rewrites a line into the form the grammar scanner reads: clock times said
// in words or written in local notations become digits with a colon, spelled
// numbers become digits, compact forms are spelled out. Every piece of the
// rewritten text keeps the range of the line it came from.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_parser::normalize {

// A piece's text is normalized text [start, end), empty for a piece a rule
// swallowed; its source is the source's [source_start, source_end). Text
// left as written is one piece per run between rewrites, however many words
// it holds: a pasted page that no rule touches is a single piece.
struct Piece {
    std::size_t source_start = 0;
    std::size_t source_end = 0;
    std::size_t start = 0;  // range in the normalized text
    std::size_t end = 0;
    bool rewritten = false;  // its text differs from its source
};

struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

struct Normalized {
    std::vector<Piece> pieces;
    std::string text;

    // A range of `text` mapped back onto the source: unchanged pieces map
    // offset by offset, rewritten ones contribute their whole source range.
    // An empty range maps to the whole piece that holds it.
    std::optional<Range> original_range(std::size_t start, std::size_t end) const;
};

// `text` must outlive the result (pieces view into it).
Normalized normalize(std::string_view text);

// "3:05", "14:30": hour without a leading zero, two-digit minute.
std::string clock(unsigned hour, unsigned minute);

// Digits 1..23, or a spelled number 1..12 of any language.
std::optional<unsigned> clock_hour(std::string_view word);

struct Minutes {
    unsigned minutes = 0;
    std::size_t last = 0;  // index of the last word used
};
// English spelled minutes ("thirty", "forty five") starting at word i.
std::optional<Minutes> spelled_minutes(std::span<const std::string> lower, std::size_t i);
std::optional<Minutes> spelled_minutes(std::span<const std::string_view> lower, std::size_t i);

// Removes one trailing Korean particle ("3시에" reads as "3시").
std::string_view strip_korean_particle(std::string_view word);

}  // namespace quorvane_parser::normalize
