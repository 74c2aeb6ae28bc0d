/*
 * Decodes, checks, repairs, measures and converts UTF-8 text. The loops over scalars step by the
 * length that decode returns and rely on it being at least 1 inside the text, ill-formed bytes
 * included. An ill-formed stretch counts as one replacement character, so counting, cutting and
 * converting agree on where scalars begin.
 */
#include "quorvane_support/utf8.hpp"

#include "quorvane_support/word_scan.hpp"

namespace quorvane_support::utf8 {

namespace {

bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t ascii_run_end(std::string_view text, std::size_t at) noexcept {
    using namespace word_scan;
    // A word with a high byte only ends this loop; the byte loop below finds the exact place and
    // also covers a tail shorter than a word.
    for (; at + kWidth <= text.size(); at += kWidth) {
        if (any_high(word_at(text, at))) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

// An ill-formed sequence gives the replacement character and the length of the part that was still
// well-formed, at least 1. The byte that broke it is left to be read as a new start: E2 82 41
// gives length 2, and then "A". Only a position at or past the end gives length 0.
Decoded decode_slow(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return {replacement, 0, false};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t left = text.size() - at;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need;
    char32_t scalar;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        scalar = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        scalar = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;   // no overlongs
        if (b0 == 0xED) hi = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        scalar = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot begin a sequence.
        return {replacement, 1, false};
    }

    for (std::size_t i = 1; i <= need; ++i) {
        // The text ends inside the sequence; the bytes that are there form one error.
        if (i >= left) return {replacement, i, false};
        const unsigned char b = p[i];
        const bool in_range = i == 1 ? (b >= lo && b <= hi) : is_continuation(b);
        if (!in_range) return {replacement, i, false};
        // Each further byte adds six bits: for C3 A9, 0x03 becomes 0xC0 and with 0x29 gives
        // U+00E9.
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return {scalar, need + 1, true};
}

void append(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, encode_into(c, bytes));
}

std::string encode(char32_t scalar) {
    std::string out;
    append(out, scalar);
    return out;
}

bool is_valid(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        i = ascii_run_end(text, i);
        if (i == text.size()) break;
        const Decoded d = decode(text, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

std::string sanitize(std::string_view text) {
    if (is_valid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (d.valid) {
            out.append(text.substr(i, d.length));
        } else {
            append(out, replacement);
        }
        i += d.length;
    }
    return out;
}

// A scalar that begins before `bytes` counts whole even if it ends after it. Those from U+10000 up
// take two units, a surrogate pair.
std::size_t utf16_length(std::string_view text, std::size_t bytes) noexcept {
    if (bytes > text.size()) bytes = text.size();
    std::size_t units = 0;
    for (std::size_t i = 0; i < bytes;) {
        const Decoded d = decode(text, i);
        units += d.scalar >= 0x10000 ? 2 : 1;
        i += d.length;
    }
    return units;
}

std::size_t scalar_count(std::string_view text) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) i += decode(text, i).length;
    return n;
}

// Cuts only between scalars; a text with fewer than `count` gives its full size.
std::size_t prefix_bytes(std::string_view text, std::size_t count) noexcept {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += decode(text, at).length;
    return at;
}

// The ellipsis is not part of the limit: "abcd" cut to 3 is "abc" and the ellipsis, four scalars.
std::string clip(std::string_view text, std::size_t max_scalars) {
    const std::size_t cut = prefix_bytes(text, max_scalars);
    if (cut >= text.size()) return std::string(text);
    std::string out(text.substr(0, cut));
    out += "\u2026";
    return out;
}

std::u32string to_utf32(std::string_view text) {
    std::u32string out;
    // Each scalar takes at least one byte, so this is always enough.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        out.push_back(d.scalar);
        i += d.length;
    }
    return out;
}

std::string from_utf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append(out, c);
    return out;
}

}  // namespace quorvane_support::utf8
