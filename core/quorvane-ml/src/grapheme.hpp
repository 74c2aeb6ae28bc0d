// Extended grapheme cluster boundaries of UTF-8 text, as byte offsets.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvane_ml::detail {

// Every boundary from 0 to text.size(), both included; {0} for the empty text.
// Ill-formed bytes count as one cluster each.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

}  // namespace quorvane_ml::detail
