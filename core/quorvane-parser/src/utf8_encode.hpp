// Writing one scalar as UTF-8 into a caller's buffer, for the hot paths that
// fold text into fixed arrays instead of growing strings.
#pragma once

#include <cstddef>

namespace quorvane_parser::detail {

// The UTF-8 form of `c` written to `out` (U+FFFD for a surrogate or a value
// beyond U+10FFFF, as utf8::append writes them); the number of bytes.
inline std::size_t encode_scalar(char32_t c, char* out) noexcept {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace quorvane_parser::detail
