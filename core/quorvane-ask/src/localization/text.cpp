/*
 * Classifies characters and converts UTF-8 text without keeping any state. Apart from
 * is_white_space, the character tests answer ASCII by range and ask ICU only beyond it; lower
 * likewise reaches ICU only when a byte is not ASCII. Case conversion uses the root locale, so
 * results do not vary with the user's settings.
 */
#include "localization/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::localization::text {

namespace utf8 = quorvane_support::utf8;

char32_t fold_apostrophe(char32_t c) {
    return (c == 0x2018 || c == 0x2019 || c == 0x60 || c == 0xB4) ? U'\'' : c;
}

bool is_alphabetic(char32_t c) {
    // Setting bit 0x20 maps A-Z onto a-z, so one range covers both cases; '[' becomes '{' and
    // stays outside.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
    if (is_alphabetic(c)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_white_space(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string lower(std::string_view s) {
    bool ascii = true;
    for (char ch : s) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        std::string out(s);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string upper_first(std::string_view s) {
    if (s.empty()) return {};
    const auto first = utf8::decode(s, 0);
    std::string out;
    // Converted as a string because one scalar can become several: "ß" gives "SS".
    icu::UnicodeString(static_cast<UChar32>(first.scalar))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    out.append(s.substr(first.length));
    return out;
}

// The limit counts scalars, not bytes. Text within it is returned with its outer spaces intact;
// 505 scalars with 10 leading spaces come back as the last 495.
std::string bounded(std::string_view question) {
    constexpr std::size_t limit = 500;
    if (utf8::scalar_count(question) <= limit) return std::string(question);
    std::size_t start = 0;
    while (start < question.size()) {
        const auto d = utf8::decode(question, start);
        if (!is_white_space(d.scalar)) break;
        start += d.length;
    }
    std::string_view rest = question.substr(start);
    if (utf8::scalar_count(rest) <= limit) return std::string(rest);
    rest = rest.substr(0, utf8::prefix_bytes(rest, limit));
    std::size_t end = rest.size();
    // The cut can leave white space at the end, so this steps back one whole scalar at a time
    // until something else is found.
    while (end > 0) {
        const std::size_t at = utf8::floor_boundary(rest, end - 1);
        if (!is_white_space(utf8::decode(rest, at).scalar)) break;
        end = at;
    }
    return std::string(rest.substr(0, end));
}

}  // namespace quorvane_ask::localization::text
