// Character steps over UTF-8 text in both directions for the read-all text
// readers. Ill-formed bytes read as U+FFFD one sequence at a time, so every
// loop advances and every text is read to its end.
#pragma once

#include <cstddef>
#include <string_view>

#include "localization/text.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::readall::scan {

namespace utf8 = quorvane_support::utf8;

struct Char {
    char32_t scalar = 0;
    std::size_t start = 0;   // byte offset of the character
    std::size_t length = 0;  // its bytes
};

inline Char at(std::string_view text, std::size_t pos) {
    const auto d = utf8::decode(text, pos);
    return {d.scalar, pos, d.length};
}

// The character that ends `text`; `text` must not be empty.
inline Char last(std::string_view text) {
    std::size_t p = text.size() - 1;
    for (int steps = 0; steps < 3 && p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80;
         ++steps)
        --p;
    const auto d = utf8::decode(text, p);
    if (p + d.length == text.size()) return {d.scalar, p, d.length};
    return {utf8::replacement, text.size() - 1, 1};
}

inline bool is_space(char32_t c) {
    return localization::text::is_white_space(c);
}
inline bool is_letter(char32_t c) {
    return localization::text::is_alphabetic(c);
}
inline bool is_alnum(char32_t c) {
    return localization::text::is_alphanumeric(c);
}
inline bool is_ascii_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// The longest prefix of characters that satisfy `keep`.
template <class Keep>
std::string_view leading(std::string_view text, Keep keep) {
    std::size_t end = 0;
    while (end < text.size()) {
        const auto c = at(text, end);
        if (!keep(c.scalar)) break;
        end += c.length;
    }
    return text.substr(0, end);
}

inline std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        const auto c = last(text);
        if (!is_space(c.scalar)) break;
        text = text.substr(0, c.start);
    }
    return text;
}

inline std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto c = at(text, 0);
        if (!is_space(c.scalar)) break;
        text = text.substr(c.length);
    }
    return text;
}

}  // namespace quorvane_ask::readall::scan
