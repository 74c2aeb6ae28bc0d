#include "error/debug_text.hpp"

#include <cstdio>

#include "quorvane_support/utf8.hpp"

namespace quorvane::error {

std::string debug_quoted(std::string_view text) {
    return debug_quoted(text, quorvane_support::utf8::quote_limit);
}

std::string debug_quoted(std::string_view text, std::size_t max_characters) {
    std::string out = "\"";
    namespace u8 = quorvane_support::utf8;
    const std::size_t quoted = u8::prefix_bytes(text, max_characters);
    for (std::size_t at = 0; at < quoted;) {
        auto d = u8::decode(text, at);
        at += d.length;
        char32_t c = d.scalar;
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    u8::append(out, c);
                }
        }
    }
    if (quoted < text.size()) out += "\u2026";
    out += '"';
    return out;
}

}  // namespace quorvane::error
