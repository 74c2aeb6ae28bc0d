// Extended grapheme clusters (UAX #29) of UTF-8 text, on ICU.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvane_ask::planner::graphemes {

// The byte offsets where clusters of `text` begin, followed by its size:
// {0} for the empty text, so a text of n clusters gives n + 1 offsets.
std::vector<std::size_t> bounds(std::string_view text);

}  // namespace quorvane_ask::planner::graphemes
