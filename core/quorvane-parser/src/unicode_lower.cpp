#include "unicode_lower.hpp"

#include <unicode/uchar.h>

#include <array>
#include <memory>

#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::detail {

std::size_t lower_beyond_ascii_by_icu(char32_t scalar, char32_t (&out)[3]) {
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

namespace {

// The one-scalar lower case of every scalar of the Basic Multilingual Plane
// whose lower case is one scalar of it, read from ICU once; 0 where ICU must
// be asked.
using BmpLower = std::array<char16_t, 0x10000>;

std::unique_ptr<const BmpLower> build_bmp_lower() {
    auto table = std::make_unique<BmpLower>();
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        char32_t lowered[3];
        if (lower_beyond_ascii_by_icu(c, lowered) == 1 && lowered[0] != 0 && lowered[0] < 0x10000) {
            (*table)[c] = char16_t(lowered[0]);
        }
    }
    return table;
}

}  // namespace

std::size_t lower_beyond_ascii(char32_t scalar, char32_t (&out)[3]) {
    static const std::unique_ptr<const BmpLower> bmp = build_bmp_lower();
    if (scalar < 0x10000) {
        if (const char16_t lowered = (*bmp)[scalar]) {
            out[0] = lowered;
            return 1;
        }
    }
    return lower_beyond_ascii_by_icu(scalar, out);
}

void full_lower_into(std::string_view text, std::string& out) {
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        for (const char c : text) out.push_back((c >= 'A' && c <= 'Z') ? char(c + 32) : c);
        return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const auto d = quorvane_support::utf8::decode(text, at);
        at += d.length;
        char32_t lowered[3];
        const std::size_t n = lower_scalar(d.scalar, lowered);
        for (std::size_t i = 0; i < n; ++i) quorvane_support::utf8::append(out, lowered[i]);
    }
}

std::string full_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    full_lower_into(text, out);
    return out;
}

}  // namespace quorvane_parser::detail
