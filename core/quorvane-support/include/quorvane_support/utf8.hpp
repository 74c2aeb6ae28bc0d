// UTF-8 helpers shared by every library: decoding one scalar at a time,
// boundary checks on byte offsets, encoding, and UTF-16 lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane_support::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t scalar;   // U+FFFD for an ill-formed sequence
    std::size_t length;  // bytes consumed, at least 1 unless at the end
    bool valid;
};

// Decodes the scalar starting at byte `at` of `text`. An ill-formed sequence
// (overlong, surrogate, above U+10FFFF, truncated) yields U+FFFD with the
// length of its maximal ill-formed prefix (at least one byte), so that a loop
// always advances.
Decoded decode(std::string_view text, std::size_t at) noexcept;

// Appends the UTF-8 form of `scalar` (U+FFFD for a surrogate or out of range).
void append(std::string& out, char32_t scalar);
std::string encode(char32_t scalar);

// True when the whole text is well-formed UTF-8.
bool is_valid(std::string_view text) noexcept;

// Replaces every ill-formed sequence with U+FFFD.
std::string sanitize(std::string_view text);

// True when `at` lies on a scalar boundary of `text` (0 and size() included).
bool is_boundary(std::string_view text, std::size_t at) noexcept;

// The largest boundary not after `at`, and the smallest not before it.
std::size_t floor_boundary(std::string_view text, std::size_t at) noexcept;
std::size_t ceil_boundary(std::string_view text, std::size_t at) noexcept;

// The number of UTF-16 code units the first `bytes` bytes of `text` take.
std::size_t utf16_length(std::string_view text, std::size_t bytes) noexcept;
inline std::size_t utf16_length(std::string_view text) noexcept {
    return utf16_length(text, text.size());
}

// The number of scalars in the text.
std::size_t scalar_count(std::string_view text) noexcept;

// Converts to and from UTF-32.
std::u32string to_utf32(std::string_view text);
std::string from_utf32(std::u32string_view text);

}  // namespace quorvane_support::utf8
