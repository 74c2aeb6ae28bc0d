// White space as Unicode's White_Space property has it (the 25 characters
// of PropList: the C0 spaces, U+0085, the no-break spaces, the Ogham space,
// the typographic spaces, the line and paragraph separators and the
// ideographic space), for texts a person wrote; protocol texts use
// ascii.hpp. An ill-formed sequence is never white space.
#pragma once

#include <string_view>

namespace quorvane_support::white_space {

constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The text without white space at either end, scalars read from the front.
std::string_view trim(std::string_view text) noexcept;

}  // namespace quorvane_support::white_space
