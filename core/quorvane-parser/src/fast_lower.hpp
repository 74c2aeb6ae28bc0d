// Lower-casing for the hot paths of the scanner and the normalizer: the full
// lower-case mapping of each character on its own, which equals the simple
// mapping for every character but U+0130 (i and a combining dot above). It
// spares a case-mapping call per character on every probe of a line.
#pragma once

#include <unicode/uchar.h>

#include <string>
#include <string_view>

#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::detail {

inline void append_lower(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c));
    } else if (c == 0x130) {
        out += "i\u0307";
    } else {
        quorvane_support::utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
}

inline std::string fast_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, i);
        i += d.length;
        append_lower(out, d.scalar);
    }
    return out;
}

}  // namespace quorvane_parser::detail
