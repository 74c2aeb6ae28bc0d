#include "quotes.hpp"

#include <algorithm>
#include <optional>

#include "phrases.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::quotes {

namespace utf8 = quorvane_support::utf8;

namespace {

constexpr char32_t kStraight = 0x22;

bool is_opener(char32_t c) noexcept { return c == 0x201C || c == 0x300C; }
bool is_closing_mark(char32_t c) noexcept { return c == 0x201D || c == 0x300D; }

bool is_line_break(char32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool in(char32_t c, char32_t lo, char32_t hi) noexcept { return c >= lo && c <= hi; }

// What may follow a straight mark that closes a span: the end, white space
// or punctuation and symbols, never a letter or a digit.
bool is_closer(std::optional<char32_t> next) noexcept {
    if (!next) return true;
    const char32_t c = *next;
    if (phrases::is_whitespace(c)) return true;
    if (c < 0x80) {
        return in(c, 0x20, 0x2F) || in(c, 0x3A, 0x40) || in(c, 0x5B, 0x60) ||
               in(c, 0x7B, 0x7E);
    }
    if (c < 0x100) {
        return in(c, 0xA1, 0xA9) || c == 0xAB || c == 0xAC || in(c, 0xAE, 0xB1) ||
               c == 0xB4 || in(c, 0xB6, 0xB8) || c == 0xBB || c == 0xBF || c == 0xD7 ||
               c == 0xF7;
    }
    return in(c, 0x2010, 0x2027) || in(c, 0x2030, 0x205E) || in(c, 0x20A0, 0x20BF) ||
           in(c, 0x2190, 0x2BFF) || in(c, 0x2E00, 0x2E7F) || in(c, 0x3001, 0x303F) ||
           c == 0x30A0 || c == 0x30FB || in(c, 0xFF01, 0xFF0F) || in(c, 0xFF1A, 0xFF20) ||
           in(c, 0xFF3B, 0xFF40) || in(c, 0xFF5B, 0xFF65) || in(c, 0xFFE0, 0xFFEE) ||
           in(c, 0x1F000, 0x1FAFF);
}

bool opens_straight(std::optional<char32_t> before) noexcept {
    if (!before) return true;
    const char32_t c = *before;
    return phrases::is_whitespace(c) || c == '(' || c == '[' || c == '{' || c == '<';
}

}  // namespace

std::vector<Span> protected_spans(std::string_view text) {
    std::vector<Span> spans;
    // Every span opens with a straight mark or one of the two opening marks.
    if (text.find('"') == std::string_view::npos && text.find("\u201C") == std::string_view::npos &&
        text.find("\u300C") == std::string_view::npos) {
        return spans;
    }
    constexpr std::size_t kClosed = static_cast<std::size_t>(-1);
    std::size_t open = kClosed;
    std::optional<char32_t> before;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode(text, i);
        const char32_t c = d.scalar;
        const std::size_t next = i + d.length;
        if (open == kClosed) {
            if (is_opener(c) || (c == kStraight && opens_straight(before))) open = i;
        } else if (is_closing_mark(c)) {
            spans.push_back({open, next});
            open = kClosed;
        } else if (c == kStraight) {
            const std::optional<char32_t> after =
                next < text.size() ? std::optional(utf8::decode(text, next).scalar)
                                   : std::nullopt;
            if (is_closer(after)) {
                spans.push_back({open, next});
                open = kClosed;
            }
        } else if (is_line_break(c)) {
            open = kClosed;
        }
        before = c;
        i = next;
    }
    return spans;
}

bool overlaps_any(std::span<const Span> spans, std::size_t start, std::size_t end) noexcept {
    // Spans are disjoint and ascending, so their ends ascend too: only the
    // first span ending after `start` can overlap. Stages ask this for every
    // candidate of a line, so a scan of all spans would be quadratic.
    const auto it = std::partition_point(spans.begin(), spans.end(),
                                         [&](const Span& s) { return s.end <= start; });
    return it != spans.end() && it->start < end;
}

}  // namespace quorvane_parser::quotes
