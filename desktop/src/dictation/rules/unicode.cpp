/*
 * Answers character questions and changes case for the dictation rules by way of ICU, with
 * shortcuts for ASCII that skip the library. Text is UTF-8 outside; for case mapping it is turned
 * into UTF-16, mapped and turned back, with malformed input replaced by U+FFFD on the way. Nothing
 * here keeps state, and ICU failures show up as empty or unmapped text rather than as exceptions.
 */
#include "dictation/rules/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include <quorvane_support/utf8.hpp>

namespace quorvane::dictation::rules::unicode {

bool is_alphabetic(char32_t c) noexcept {
    // Setting bit 0x20 turns ASCII capitals into small letters, so one range test serves both. The
    // neighbours stay outside: '@' becomes 0x60, just below 'a', and '[' becomes 0x7B, just above
    // 'z'.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_alphanumeric(char32_t c) noexcept {
    if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
    if (is_alphabetic(c)) return true;
    // The alphabetic property leaves out digits, so the number categories are asked for
    // separately; this is what makes "٣" part of a word's core.
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_upper(char32_t c) noexcept {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0;
}

bool is_lower(char32_t c) noexcept {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0;
}

bool is_white_space(char32_t c) noexcept {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::u16string to_utf16(std::string_view text) {
    // UTF-16 never needs more units than UTF-8 needs bytes, so the text's size plus one for the
    // terminator is enough.
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string to_utf8(std::u16string_view text) {
    // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
    // two units, so three per unit can't fall short.
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

namespace {

// Takes u_strToLower or u_strToUpper as map. The empty locale passed to it selects the root rules,
// so the result doesn't change with the machine's language setting. If ICU fails, the source comes
// back unmapped.
template <class Map>
std::u16string map_case(const std::u16string& source, Map map) {
    // Case mappings can grow a text (one character to three), so the first
    // try is sized generously and a short buffer is retried at its asked size.
    std::u16string out(source.size() * 3 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                         reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                         "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length) + 1, u'\0');
        // ICU functions return at once when handed a failed status, so without this reset the
        // second call would do nothing.
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                     reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()), "",
                     &status);
    }
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // Most words of caseless scripts (kana, ideographs, hangul) and most
    // lower-case words map to themselves.
    bool changes = false;
    // Stops at the first character that lower-casing would change. If there is none, as in "été",
    // a plain copy is returned and both conversions are spared.
    for (std::size_t at = 0; at < text.size() && !changes;) {
        const auto s = scalar_at(text, at);
        changes = u_hasBinaryProperty(static_cast<UChar32>(s.value), UCHAR_CHANGES_WHEN_LOWERCASED) != 0;
        at += s.length;
    }
    if (!changes) return std::string(text);
    return to_utf8(map_case(to_utf16(text), u_strToLower));
}

// Returns a string because one character can become several: "ß" gives "SS".
std::string upper_of(char32_t c) {
    if (c < 0x80) {
        const char a = static_cast<char>(c);
        return std::string(1, (a >= 'a' && a <= 'z') ? static_cast<char>(a - 'a' + 'A') : a);
    }
    return to_utf8(map_case(to_utf16(quorvane_support::utf8::encode(c)), u_strToUpper));
}

Scalar decode_at(std::string_view text, std::size_t at) noexcept {
    const auto decoded = quorvane_support::utf8::decode(text, at);
    // A decoded length of 0 is reported as 1, so a loop that steps by the length always moves on.
    return Scalar{decoded.scalar, decoded.length == 0 ? 1 : decoded.length};
}

char32_t first_scalar(std::string_view text) noexcept {
    return text.empty() ? U'\0' : scalar_at(text, 0).value;
}

// The result is a view into text and lives no longer than it does. Text of nothing but white space
// gives an empty view.
std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto scalar = scalar_at(text, start);
        if (!is_white_space(scalar.value)) break;
        start += scalar.length;
    }
    std::size_t end = start;
    // The end is found by walking forward, since characters vary in length. For " a b " start is 1
    // and end moves to 2 after "a" and to 4 after "b"; the last space leaves it there, giving "a
    // b".
    for (std::size_t at = start; at < text.size();) {
        const auto scalar = scalar_at(text, at);
        at += scalar.length;
        if (!is_white_space(scalar.value)) end = at;
    }
    return text.substr(start, end - start);
}

}  // namespace quorvane::dictation::rules::unicode
