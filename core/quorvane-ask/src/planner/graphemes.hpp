// Extended grapheme clusters (UAX #29) of UTF-8 text, on ICU.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvane_ask::planner::graphemes {

// The byte offsets where clusters of `text` begin, followed by its size:
// {0} for the empty text, so a text of n clusters gives n + 1 offsets.
std::vector<std::size_t> bounds(std::string_view text);

// The offset after the first `count` clusters of `text` (its size when it
// holds fewer), and the offset before its last `count` clusters (0 when it
// holds fewer). Both step over only the clusters they need.
std::size_t after_first(std::string_view text, std::size_t count);
std::size_t before_last(std::string_view text, std::size_t count);

}  // namespace quorvane_ask::planner::graphemes
