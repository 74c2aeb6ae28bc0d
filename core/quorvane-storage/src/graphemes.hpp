// Extended grapheme cluster boundaries (UAX #29) of UTF-8 text, shared by the
// tokenizer and the match-expression builder.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvane_storage::detail {

// Replaces `bounds` with the byte offsets of the cluster boundaries of `text`,
// 0 and text.size() included (just {0} for the empty text).
void grapheme_bounds(std::string_view text, std::vector<std::size_t>& bounds);

}  // namespace quorvane_storage::detail
