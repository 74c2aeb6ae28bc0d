// The passage a browse row shows and where its matches are, in extended
// grapheme clusters of that passage.
#pragma once

#include <cstddef>

#include "quorvane_ask/search/highlight.hpp"

namespace quorvane_ask::browse {

using search::highlight::Range;
using search::highlight::Snippet;

// Graphemes of a snippet window around the first match.
inline constexpr std::size_t kSnippetWindow = 120;

}  // namespace quorvane_ask::browse
