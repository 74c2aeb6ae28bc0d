// Cutting a text into runs of white space and runs of other characters, and
// collapsing white space. The pipeline, the normalizer and the grammar
// scanner all cut their texts with the same units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_parser::text {

struct Unit {
    std::string_view text;  // a view into the source text
    std::size_t start = 0;
    std::size_t end = 0;
    bool is_space = false;
};

// Maximal runs alternating between white space (Unicode White_Space) and
// other characters, covering the whole text in order.
std::vector<Unit> units(std::string_view text);
// The first `count` of those units (all of them when there are fewer).
std::vector<Unit> first_units(std::string_view text, std::size_t count);
// The unit that begins at `start` (a character boundary before the end), for
// a reader that walks the units without keeping them.
Unit unit_at(std::string_view text, std::size_t start);

// The text trimmed, every inner run of white space one ASCII space.
std::string collapse_whitespace(std::string_view text);

}  // namespace quorvane_parser::text
