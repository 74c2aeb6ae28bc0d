/*
 * Reduces an entry's Markdown text to one short line for an alert. It picks the first line that is
 * not blank, strips markers from it and cuts by UTF-8 scalars rather than bytes, so no character
 * is split.
 */
#include <string>

#include "notifications/alert_door.hpp"
#include "quorvane_support/ascii.hpp"

namespace quorvane::notifications {

namespace {

namespace ascii = quorvane_support::ascii;

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a scalar.
bool starts_scalar(unsigned char c) {
    return (c & 0xC0) != 0x80;
}

}  // namespace

std::string body_from_text(std::string_view text) {
    std::string_view line;
    while (true) {
        const auto cut = text.find('\n');
        std::string_view one = text.substr(0, cut);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        if (!ascii::trim(one).empty()) {
            line = ascii::trim(one);
            break;
        }
        if (cut == std::string_view::npos) return {};
        text.remove_prefix(cut + 1);
    }
    // List and quote signs go only at the front, so the plus in "1+1" stays.
    while (!line.empty() && std::string_view(" #*+->").find(line.front()) != std::string_view::npos)
        line.remove_prefix(1);
    std::string kept;
    for (char c : line)
        if (c != '#' && c != '*' && c != '_' && c != '`') kept.push_back(c);
    std::string body(ascii::trim(kept));
    std::size_t scalars = 0;
    for (unsigned char c : body) scalars += starts_scalar(c);
    if (scalars <= 120) return body;
    std::size_t seen = 0;
    std::size_t end = 0;
    for (; end < body.size(); ++end) {
        // Stops at the start of the 120th scalar: 119 are kept and the ellipsis makes 120.
        if (starts_scalar(static_cast<unsigned char>(body[end])) && seen++ == 119) break;
    }
    return body.substr(0, end) + "\u2026";
}

}  // namespace quorvane::notifications
