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

// Where the run of ASCII bytes from byte `at` ends: the offset of the first
// byte at or after it that is 0x80 or above, or the text's size.
std::size_t ascii_run_end(std::string_view text, std::size_t at) noexcept;

// The cases of `decode` it does not take inline: four-byte and ill-formed
// sequences, and offsets at or past the end.
Decoded decode_slow(std::string_view text, std::size_t at) noexcept;

// Decodes the scalar starting at byte `at` of `text`. An ill-formed sequence
// (overlong, surrogate, above U+10FFFF, truncated) yields U+FFFD with the
// length of its maximal ill-formed prefix (at least one byte), so that a loop
// always advances. Inline for ASCII and for well-formed two- and three-byte
// sequences (the letters of every script the parser reads): its scanners
// decode every character of a line many times over.
inline Decoded decode(std::string_view text, std::size_t at) noexcept {
    if (at < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[at]);
        if (b0 < 0x80) return {b0, 1, true};
        const std::size_t left = text.size() - at;
        const auto b1 = left >= 2 ? static_cast<unsigned char>(text[at + 1]) : 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if ((b1 & 0xC0) == 0x80) return {char32_t(((b0 & 0x1F) << 6) | (b1 & 0x3F)), 2, true};
        } else if (b0 >= 0xE1 && b0 <= 0xEF && left >= 3 && (b1 & 0xC0) == 0x80 && (b0 != 0xED || b1 < 0xA0)) {
            // E0 may be overlong and ED a surrogate: both go the long way.
            const auto b2 = static_cast<unsigned char>(text[at + 2]);
            if ((b2 & 0xC0) == 0x80) return {char32_t(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)), 3, true};
        }
    }
    return decode_slow(text, at);
}

// Writes the UTF-8 form of `c` (U+FFFD for a surrogate or out of range) to
// `out`, which has room for four bytes; the number of bytes written. Inline:
// hot paths fold text into fixed buffers with it.
inline std::size_t encode_into(char32_t c, char* out) noexcept {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement;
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

// Appends the UTF-8 form of `scalar` (U+FFFD for a surrogate or out of range).
void append(std::string& out, char32_t scalar);
std::string encode(char32_t scalar);

// True when the whole text is well-formed UTF-8.
bool is_valid(std::string_view text) noexcept;

// Replaces every ill-formed sequence with U+FFFD.
std::string sanitize(std::string_view text);

// True when `at` lies on a scalar boundary of `text` (0 and size() included).
inline bool is_boundary(std::string_view text, std::size_t at) noexcept {
    if (at == 0 || at == text.size()) return true;
    if (at > text.size()) return false;
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The largest boundary not after `at`, and the smallest not before it.
inline std::size_t floor_boundary(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return text.size();
    while (at > 0 && !is_boundary(text, at)) --at;
    return at;
}
inline std::size_t ceil_boundary(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return text.size();
    while (at < text.size() && !is_boundary(text, at)) ++at;
    return at;
}

// The number of UTF-16 code units the first `bytes` bytes of `text` take.
std::size_t utf16_length(std::string_view text, std::size_t bytes) noexcept;
inline std::size_t utf16_length(std::string_view text) noexcept {
    return utf16_length(text, text.size());
}

// The number of scalars in the text.
std::size_t scalar_count(std::string_view text) noexcept;

// The most characters of an outside value that any message quotes: an error
// that echoed a whole value would grow with it.
inline constexpr std::size_t quote_limit = 200;

// The bytes the first `count` scalars of `text` take (the whole text when it
// holds fewer). An ill-formed sequence counts as the one scalar that decode
// steps over, so the cut never falls inside a sequence.
std::size_t prefix_bytes(std::string_view text, std::size_t count) noexcept;

// `text` when it holds at most `max_scalars` scalars; else its first
// `max_scalars` scalars followed by "…".
std::string clip(std::string_view text, std::size_t max_scalars);

// Converts to and from UTF-32.
std::u32string to_utf32(std::string_view text);
std::string from_utf32(std::u32string_view text);

}  // namespace quorvane_support::utf8
