// Small helpers for walking UTF-8 text by character in the date readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "phrases.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::detail {

inline std::optional<char32_t> char_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    return quorvane_support::utf8::decode(text, pos).scalar;
}

// The offset after the character at `pos` (pos itself at the end).
inline std::size_t next_char(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    return pos + quorvane_support::utf8::decode(text, pos).length;
}

// The start of the character before `pos`, or none at 0.
inline std::optional<std::size_t> prev_start(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) return std::nullopt;
    return quorvane_support::utf8::floor_boundary(text, pos - 1);
}

inline std::optional<char32_t> char_before(std::string_view text, std::size_t pos) {
    const auto at = prev_start(text, pos);
    if (!at) return std::nullopt;
    return quorvane_support::utf8::decode(text, *at).scalar;
}

// Alphanumeric but not a CJK letter: a letter that glues words together.
inline bool is_word_glue(char32_t c) {
    return phrases::is_alphanumeric(c) && !phrases::is_cjk_letter(c);
}

inline bool overlaps(std::size_t s, std::size_t e, std::size_t a, std::size_t b) {
    return s < b && a < e;
}

}  // namespace quorvane_parser::detail
