// The line shape of a text that a rewrite must keep: where the blank lines
// and the bullet lines are.
#pragma once

#include <string_view>
#include <vector>

namespace quorvane::cleanup::guard {

struct Line {
    bool blank = false;
    bool bullet = false;  // the trimmed line is "-" or begins with "- "
    bool operator==(const Line&) const = default;
};

// One entry per line of the text trimmed of Unicode whitespace, each line
// trimmed too; an empty text is one blank line.
std::vector<Line> layout(std::string_view text);

}  // namespace quorvane::cleanup::guard
