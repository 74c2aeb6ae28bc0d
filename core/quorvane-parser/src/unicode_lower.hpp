// Full Unicode lower-case mapping (ICU root locale), for a whole text and for
// one scalar at a time without allocating.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_parser::detail {

// Writes the full lower-case mapping of `scalar` (one to three scalars) into
// `out` and returns how many were written.
// Inline for ASCII, which most scanned characters are.
std::size_t lower_beyond_ascii(char32_t scalar, char32_t (&out)[3]);
// The same mapping asked of ICU for every scalar, which lower_beyond_ascii
// answers from a table for the Basic Multilingual Plane.
std::size_t lower_beyond_ascii_by_icu(char32_t scalar, char32_t (&out)[3]);
inline std::size_t lower_scalar(char32_t scalar, char32_t (&out)[3]) {
    if (scalar < 0x80) {
        out[0] = (scalar >= 'A' && scalar <= 'Z') ? scalar + 32 : scalar;
        return 1;
    }
    return lower_beyond_ascii(scalar, out);
}

// Lower-cases a whole UTF-8 text; ill-formed bytes become U+FFFD.
std::string full_lower(std::string_view text);
// The same, appended to `out`.
void full_lower_into(std::string_view text, std::string& out);

}  // namespace quorvane_parser::detail
