// A passage of a note's plain text to show and where its matches are, in
// extended grapheme clusters of that passage.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvane_ask::browse {

struct GraphemeRange {  // [start, end)
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const GraphemeRange&, const GraphemeRange&) = default;
};

struct Snippet {
    std::string text;
    std::vector<GraphemeRange> ranges;  // ascending, neither overlapping nor touching
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

// Graphemes of a snippet window around the first match.
inline constexpr std::size_t kSnippetWindow = 120;

}  // namespace quorvane_ask::browse
