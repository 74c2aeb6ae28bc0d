// Character classes of the grammar scanner.
#pragma once

#include <unicode/uchar.h>

#include "phrases.hpp"

namespace quorvane_parser::grammar::chars {

using phrases::is_cjk_letter;
using phrases::is_whitespace;

inline bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
// Setting bit 0x20 maps 'A'-'Z' onto 'a'-'z' and brings no other character into the range: '@'
// becomes '`' and '[' becomes '{', just outside it.
inline bool is_ascii_letter(char32_t c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
// Takes one UTF-8 byte, so each byte of a multi-byte character, being 0x80 or more, answers false.
inline bool is_ascii_alphanumeric(char byte) noexcept {
    return is_ascii_digit(static_cast<unsigned char>(byte)) || is_ascii_letter(static_cast<unsigned char>(byte));
}

// Alphabetic, or a number of general category Nd, Nl or No.
inline bool is_alphanumeric(char32_t c) noexcept {
    if (c < 0x80) return is_ascii_digit(c) || is_ascii_letter(c);
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto gc = u_charType(static_cast<UChar32>(c));
    return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

// Beyond ASCII a true answer does not make c - '0' a value: '²' (No) and 'Ⅳ' (Nl) pass, while '三'
// is a letter (Lo) and fails.
inline bool is_digit_like(char32_t c) noexcept {
    if (c < 0x80) return is_ascii_digit(c);
    const auto gc = u_charType(static_cast<UChar32>(c));
    return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

// Not the complement of is_digit_like: 'Ⅳ' is Alphabetic as well as Nl, so both answer true.
inline bool is_letter(char32_t c) noexcept {
    if (c < 0x80) return is_ascii_letter(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

}  // namespace quorvane_parser::grammar::chars
