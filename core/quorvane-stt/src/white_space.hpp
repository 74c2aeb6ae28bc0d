// The Unicode White_Space property, which decides where transcript texts are
// trimmed and whether joined chunks need a space between them.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane_stt {

constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The bytes of the text's first (last) character when it is white space,
// else 0. An ill-formed sequence is not white space.
std::size_t leading_white_space(std::string_view text) noexcept;
std::size_t trailing_white_space(std::string_view text) noexcept;

}  // namespace quorvane_stt
