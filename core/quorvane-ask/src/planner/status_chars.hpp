// The character classes of the status readers, on Unicode scalar values.
#pragma once

#include <string>
#include <string_view>

#include "localization/text.hpp"
#include "planner/normalize.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::status::chars {

// An ASCII letter, or a character from U+00AA up with the Alphabetic
// property.
inline bool is_letter(char32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return c >= 0xAA && localization::text::is_alphabetic(c);
}

// An ASCII digit, or a number from U+00B2 up.
inline bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return c >= 0xB2 && localization::text::is_alphanumeric(c) &&
           !localization::text::is_alphabetic(c);
}

inline bool is_word_char(char32_t c) {
    return is_letter(c) || is_digit(c);
}

inline bool is_unspaced_letter(char32_t c) {
    return is_letter(c) && normalize::in_unspaced_range(c);
}
inline bool is_spaced_letter(char32_t c) {
    return is_letter(c) && !normalize::in_unspaced_range(c);
}

inline bool is_hangul_syllable(char32_t c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}
inline bool is_compatibility_jamo(char32_t c) {
    return c >= 0x3130 && c <= 0x318F;
}

// A Hangul syllable closes on a consonant.
inline bool has_final_consonant(char32_t syllable) {
    return (syllable - 0xAC00) % 28 != 0;
}

inline char32_t first(std::string_view s) {
    return s.empty() ? 0 : quorvane_support::utf8::decode(s, 0).scalar;
}

}  // namespace quorvane_ask::planner::status::chars
