/*
 * Measures white space at either end of a text by decoding one character there, so trimming never
 * cuts through a multi-byte sequence.
 */
#include "white_space.hpp"

#include "quorvane_support/utf8.hpp"

namespace quorvane_stt {

std::size_t leading_white_space(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto first = quorvane_support::utf8::decode(text, 0);
    return first.valid && is_white_space(first.scalar) ? first.length : 0;
}

std::size_t trailing_white_space(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const std::size_t at = quorvane_support::utf8::floor_boundary(text, text.size() - 1);
    const auto last = quorvane_support::utf8::decode(text, at);
    // The decoded character must reach the end exactly; otherwise stray bytes follow it.
    const bool whole = at + last.length == text.size();
    return whole && last.valid && is_white_space(last.scalar) ? last.length : 0;
}

}  // namespace quorvane_stt
