/*
 * Trims, splits, compares and parses reply text, mostly through string views that borrow the
 * caller's characters; join and upper_ascii build new strings. White space and digits are judged
 * on characters decoded through utf8, while decoration marks, line feeds and case folding are
 * judged byte by byte. The byte tests work on UTF-8 because no byte of a multi-byte character
 * equals an ASCII one. The functions share no state and can be called in any order.
 */
#include "composer/reply_text.hpp"

#include <unicode/uchar.h>

#include <limits>

#include "composer/utf8.hpp"

namespace quorvane_ask::composer::reply_text {

bool is_white(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_decoration(char c) {
    return c == '*' || c == '_' || c == '`';
}

bool is_numeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string_view trim_white(std::string_view text) {
    return utf8::trim(text, is_white);
}

std::string_view trim_horizontal(std::string_view text) {
    return utf8::trim_spaces(text);
}

std::string_view skip_decoration(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_decoration(text[at])) ++at;
    return text.substr(at);
}

bool blank(std::string_view line) {
    return trim_horizontal(line).empty() || trim_white(line).empty();
}

// The views point into `text`, which must outlive them. There is at least one element: empty text
// gives one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string join(std::span<const std::string_view> parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\n';
        out += parts[i];
    }
    return out;
}

namespace {
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

// Folds `text` alone, so `lower` must already be in lower case; bytes outside A-Z have to match
// exactly.
bool starts_with_ascii_folded(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

bool equals_ascii_folded(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && starts_with_ascii_folded(text, lower);
}

bool begins(std::string_view whole, std::string_view part) {
    return part.size() <= whole.size() && whole.substr(0, part.size()) == part;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::optional<std::int64_t> read_digits(std::string_view digits) {
    std::int64_t value = 0;
    std::size_t at = 0;
    bool any = false;
    while (at < digits.size()) {
        const std::int32_t digit = u_charDigitValue(static_cast<UChar32>(utf8::next(digits, at)));
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the 64-bit maximum, while an 8 is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        any = true;
    }
    if (!any) return std::nullopt;
    return value;
}

}  // namespace quorvane_ask::composer::reply_text
