/*
 * Writes a text as a quoted literal with control characters escaped, cut to a given number of
 * characters. The short form passes utf8::quote_limit to the other, which has prefix_bytes find
 * the cut and then decodes and escapes one scalar at a time up to it.
 */
#include "quorvane_support/debug_quoted.hpp"

#include <cstdio>

#include "quorvane_support/utf8.hpp"

namespace quorvane_support {

std::string debug_quoted(std::string_view text) { return debug_quoted(text, utf8::quote_limit); }

std::string debug_quoted(std::string_view text, std::size_t max_characters) {
    std::string out = "\"";
    const std::size_t kept = utf8::prefix_bytes(text, max_characters);
    for (std::size_t at = 0; at < kept;) {
        const auto d = utf8::decode(text, at);
        at += d.length;
        const char32_t c = d.scalar;
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
                    char code[16];
                    std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
                    out += code;
                } else {
                    utf8::append(out, c);
                }
        }
    }
    // The ellipsis comes on top of max_characters and marks that text was left out.
    if (kept < text.size()) out += "\u2026";
    out += '"';
    return out;
}

}  // namespace quorvane_support
