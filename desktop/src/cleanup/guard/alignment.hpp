// The word alignment of a check: a longest common subsequence of the two
// word lists, walked back from the ends so that a tie steps back in the
// source. Which of several such subsequences is taken decides what counts
// as dropped, so the walk-back order is part of the guard's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cleanup/guard/cover.hpp"

namespace quorvane::cleanup::guard {

// The table holds (n+1)(m+1) 32-bit counts; past this many cells the check
// refuses instead of building it (a provider's reply is bounded only by
// its body size).
inline constexpr std::uint64_t max_alignment_cells = 25'000'000;

struct Alignment {
    Flags kept_a;
    Flags kept_b;
};

// Words as ids (equal ids for equal folded texts). None when the table
// would exceed `max_alignment_cells` or cannot be allocated.
std::optional<Alignment> align(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

}  // namespace quorvane::cleanup::guard
