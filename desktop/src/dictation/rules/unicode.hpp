// The Unicode facts the dictation rules read, all from ICU: character
// properties, the full lower- and upper-case mappings, and walking UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::dictation::rules::unicode {

bool is_alphanumeric(char32_t c) noexcept;  // Alphabetic, or a number category
bool is_alphabetic(char32_t c) noexcept;
bool is_upper(char32_t c) noexcept;  // the Uppercase property
bool is_lower(char32_t c) noexcept;  // the Lowercase property
bool is_white_space(char32_t c) noexcept;

// UTF-8 and UTF-16 both ways; a bad sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view text);
std::string to_utf8(std::u16string_view text);

// The full lower-case mapping of the whole text (root locale).
std::string to_lower(std::string_view text);

// The full upper-case mapping of one character, in UTF-8.
std::string upper_of(char32_t c);

// One scalar of UTF-8 text: its value and how many bytes it takes. A bad
// sequence reads as U+FFFD over the bytes it spans, so every loop advances.
struct Scalar {
    char32_t value;
    std::size_t length;
};
Scalar decode_at(std::string_view text, std::size_t at) noexcept;
// Inline with an ASCII shortcut: every pass walks its words scalar by scalar.
inline Scalar scalar_at(std::string_view text, std::size_t at) noexcept {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return Scalar{byte, 1};
    return decode_at(text, at);
}

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

// The first scalar of a text (U+0000 when it is empty).
char32_t first_scalar(std::string_view text) noexcept;

}  // namespace quorvane::dictation::rules::unicode
