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
// 0xFF in each byte of `x` that is an ASCII uppercase letter. Signed
// comparisons: bytes from 0x80 are negative and fall in no ASCII range.
inline __m128i capitals(__m128i x) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('Z' + 1)));
}

struct Window {
    std::uint64_t separators = 0;  // bit i: byte i is an ASCII separator
    std::uint64_t upper = 0;       // an ASCII uppercase letter
    std::uint64_t high = 0;        // a byte from 0x80

    // Reads the 64 bytes at `p`.
    void load(const unsigned char* p) {
        // Signed comparisons: bytes from 0x80 are negative and fall in no
        // ASCII range, before or after setting bit 0x20.
        const __m128i before_0 = _mm_set1_epi8('0' - 1), after_9 = _mm_set1_epi8('9' + 1);
        const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
        const __m128i case_bit = _mm_set1_epi8(0x20);
        for (unsigned k = 0; k < kWindow / 16; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, before_0), _mm_cmplt_epi8(x, after_9));
            const __m128i folded = _mm_or_si128(x, case_bit);
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, before_a), _mm_cmplt_epi8(folded, after_z));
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
