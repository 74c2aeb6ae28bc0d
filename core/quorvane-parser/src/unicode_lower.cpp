#include "unicode_lower.hpp"

#include <unicode/uchar.h>

#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::detail {

std::size_t lower_beyond_ascii(char32_t scalar, char32_t (&out)[3]) {
    // Outside context-dependent rules (final sigma, which needs neighbours,
    // and the language-specific ones, which the root locale does not apply),
    // the full lower-case mapping differs from the simple one only for
    // U+0130, which lower-cases to "i" and a combining dot above.
    if (scalar == 0x0130) {
        out[0] = U'i';
        out[1] = 0x0307;
        return 2;
    }
    out[0] = char32_t(u_tolower(UChar32(scalar)));
    return 1;
}

std::string full_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        for (const char c : text) out.push_back((c >= 'A' && c <= 'Z') ? char(c + 32) : c);
        return out;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const auto d = quorvane_support::utf8::decode(text, at);
        at += d.length;
        char32_t lowered[3];
        const std::size_t n = lower_scalar(d.scalar, lowered);
        for (std::size_t i = 0; i < n; ++i) quorvane_support::utf8::append(out, lowered[i]);
    }
    return out;
}

}  // namespace quorvane_parser::detail
