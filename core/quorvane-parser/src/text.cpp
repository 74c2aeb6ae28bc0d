#include "text.hpp"

#include <algorithm>

#include "phrases.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_parser::text {

namespace utf8 = quorvane_support::utf8;

std::vector<Unit> units(std::string_view text) {
    std::vector<Unit> out;
    // Room for a capture line's units at once; a longer text grows as usual.
    out.reserve(std::min<std::size_t>(text.size(), 64));
    std::size_t start = 0;
    bool space = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode(text, i);
        const bool is_space = phrases::is_whitespace(d.scalar);
        if (i == 0) {
            space = is_space;
        } else if (is_space != space) {
            out.push_back({text.substr(start, i - start), start, i, space});
            start = i;
            space = is_space;
        }
        i += d.length;
    }
    if (!text.empty()) out.push_back({text.substr(start), start, text.size(), space});
    return out;
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = utf8::decode(text, i);
        if (phrases::is_whitespace(d.scalar)) {
            gap = true;
        } else {
            if (gap && !out.empty()) out.push_back(' ');
            gap = false;
            if (d.length == 1) {
                out.push_back(text[i]);
            } else {
                out.append(text.substr(i, d.length));
            }
        }
        i += d.length;
    }
    return out;
}

}  // namespace quorvane_parser::text
