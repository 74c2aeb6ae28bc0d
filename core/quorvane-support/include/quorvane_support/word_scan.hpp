// Eight bytes of a text taken as one word, for scans that pass over runs of
// ordinary bytes a word at a time and look at single bytes only where the
// run ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvane_support::word_scan {

inline constexpr std::size_t kWidth = 8;

// The eight bytes from `at`; the caller checks that they are in the text.
inline std::uint64_t word_at(std::string_view text, std::size_t at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, kWidth);
    return word;
}

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the word's bytes is 0x80 or above.
inline bool any_high(std::uint64_t word) noexcept { return (word & kHighs) != 0; }

// Whether any of the word's bytes is below `n` (at most 0x80).
inline bool any_below(std::uint64_t word, unsigned char n) noexcept {
    return ((word - kOnes * n) & ~word & kHighs) != 0;
}

// Whether any of the word's bytes is `c`.
inline bool holds(std::uint64_t word, unsigned char c) noexcept {
    const std::uint64_t x = word ^ (kOnes * c);
    return ((x - kOnes) & ~x & kHighs) != 0;
}

}  // namespace quorvane_support::word_scan
