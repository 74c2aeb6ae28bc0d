/*
 * Wraps ICU's UTF-8 macros so that callers can walk a string view by byte offset, forwards with
 * next and backwards with previous. Both trims are built on these two steps and return a view into
 * the same text.
 */
#include "composer/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "quorvane_ask/composer/note_lines.hpp"

namespace quorvane_ask::composer::utf8 {

// `at` must be below text.size(). Offsets pass through 32-bit integers because the ICU macros take
// them.
char32_t next(std::string_view text, std::size_t& at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto offset = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, offset, static_cast<std::int32_t>(text.size()), c);
    at = static_cast<std::size_t>(offset);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// `at` must be above 0, as the macro reads the byte before it.
std::size_t previous(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto offset = static_cast<std::int32_t>(at);
    U8_BACK_1(bytes, 0, offset);
    return static_cast<std::size_t>(offset);
}

void append(std::string& out, char32_t c) {
    std::uint8_t buffer[4];
    std::int32_t length = 0;
    UBool failed = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), failed);
    // Surrogates and values above U+10FFFF have no UTF-8 form and add nothing.
    if (failed) return;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string_view trim_spaces(std::string_view text) { return trim(text, prompt::is_space); }

std::string_view trim(std::string_view text, bool (*drop)(char32_t)) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t after = start;
        if (!drop(next(text, after))) break;
        start = after;
    }
    std::size_t end = text.size();
    // Stopping at `start` makes a text of dropped characters alone come out empty.
    while (end > start) {
        const std::size_t before = previous(text, end);
        std::size_t at = before;
        if (!drop(next(text, at))) break;
        end = before;
    }
    return text.substr(start, end - start);
}

}  // namespace quorvane_ask::composer::utf8
