// Counts that stop at the top of their type instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvane_ask::readall::counts {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

inline std::uint32_t capped_u32(std::uint64_t n) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(n > most ? most : n);
}

}  // namespace quorvane_ask::readall::counts
