// The window scan's view of 64 bytes of a text: which bytes are ASCII
// separators, uppercase ASCII letters, or not ASCII at all. It holds only where the learned ASCII
// table is the usual one: letters and digits are word characters, every
// other ASCII character a separator, and letters fold to lowercase.
#pragma once

#include <cstdint>

#include "tokenizer_table.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUORVANE_WINDOW_SCAN 1
#else
#define QUORVANE_WINDOW_SCAN 0
#endif

namespace quorvane_storage::tokenizer::detail {

inline constexpr std::size_t kWindow = 64;

// Whether `ascii` (the one table the process learned) is the usual one.
inline bool letters_and_digits(const AsciiClass* ascii) {
    static const bool usual = [ascii] {
        for (int b = 0; b < 0x80; ++b) {
            const bool digit = b >= '0' && b <= '9';
            const bool lower = b >= 'a' && b <= 'z';
            const bool upper = b >= 'A' && b <= 'Z';
            const AsciiClass& c = ascii[b];
            if (c.word != (digit || lower || upper)) return false;
            if (c.word && c.folded != static_cast<char>(upper ? b + 0x20 : b)) return false;
        }
        return true;
    }();
    return usual;
}

#if QUORVANE_WINDOW_SCAN
// 0xFF in each byte of `x` from `first` to `last` (ASCII): the bytes moved
// so that `first` becomes -128, below which nothing lies, and compared as
// signed, so that every byte outside the range lands above `last`.
template <char first, char last>
inline __m128i in_range(__m128i x) {
    const __m128i moved = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - first)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (last - first) + 1)));
}

// 0xFF in each byte of `x` that is an ASCII uppercase letter.
inline __m128i capitals(__m128i x) {
    return in_range<'A', 'Z'>(x);
}

// The bits of window bytes `s` up to (not including) `e`, for s < e < 64.
inline std::uint64_t span_of(unsigned s, unsigned e) {
    return (~std::uint64_t{0} << s) & ((std::uint64_t{1} << e) - 1);
}

struct Window {
    std::uint64_t separators = 0;  // bit i: byte i is an ASCII separator
    std::uint64_t upper = 0;       // an ASCII uppercase letter
    std::uint64_t high = 0;        // a byte from 0x80

    // Reads the 64 bytes at `p`.
    void load(const unsigned char* p) {
        const __m128i case_bit = _mm_set1_epi8(0x20);
        for (unsigned k = 0; k < kWindow / 16; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i digit = in_range<'0', '9'>(x);
            // Setting bit 0x20 folds the capitals onto the small letters; it
            // takes no other byte into their range.
            const __m128i letter = in_range<'a', 'z'>(_mm_or_si128(x, case_bit));
            const __m128i capital = capitals(x);
            const auto word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
            const auto not_ascii = static_cast<unsigned>(_mm_movemask_epi8(x));
            const unsigned shift = 16 * k;
            separators |= static_cast<std::uint64_t>(~(word | not_ascii) & 0xFFFFu) << shift;
            upper |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(capital))) << shift;
            high |= static_cast<std::uint64_t>(not_ascii) << shift;
        }
    }
};

// Copies 16 bytes from `in` to `out` with their ASCII uppercase letters
// lowered.
inline void copy16_lowered(char* out, const unsigned char* in) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(x, _mm_and_si128(capitals(x), _mm_set1_epi8(0x20))));
}
#endif

}  // namespace quorvane_storage::tokenizer::detail
