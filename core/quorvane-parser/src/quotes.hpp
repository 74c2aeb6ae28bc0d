// Quoted spans of a line. Whatever stands inside quotation marks is
// protected: no stage takes a shortcut, kind word, category or date from it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane_parser::quotes {

// From the opening mark to the end of the closing one, both included.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// The closed quoted spans, in order of their opening marks. Straight marks
// open only after white space, an opening bracket or the start of the text,
// and close only before a non-letter; a line break drops an open span.
std::vector<Span> protected_spans(std::string_view text);

// Whether the half-open range [start, end) overlaps any span. `spans` are
// disjoint and ascending, as protected_spans gives them (or mapped through a
// monotone offset map).
bool overlaps_any(std::span<const Span> spans, std::size_t start, std::size_t end) noexcept;

}  // namespace quorvane_parser::quotes
