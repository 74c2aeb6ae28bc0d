// Splitting planner texts into pieces.
#pragma once

#include <string_view>
#include <vector>

#include "localization/text.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::words {

// The pieces of `text` between single `separator` bytes, empty ones kept:
// "a  b" gives "a", "", "b".
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find(separator, at);
        out.push_back(
            text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return out;
        at = next + 1;
    }
}

// The non-empty pieces between spaces, as `content_words` joins them.
inline std::vector<std::string_view> spaced(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::string_view piece : split(text, ' ')) {
        if (!piece.empty()) out.push_back(piece);
    }
    return out;
}

// Each maximal run of alphanumeric scalars, in order.
inline std::vector<std::string_view> alphanumeric_runs(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t at = 0; at < s.size();) {
        const auto d = quorvane_support::utf8::decode(s, at);
        if (!localization::text::is_alphanumeric(d.scalar)) {
            if (at > start) out.push_back(s.substr(start, at - start));
            start = at + d.length;
        }
        at += d.length;
    }
    if (s.size() > start) out.push_back(s.substr(start));
    return out;
}

}  // namespace quorvane_ask::planner::words
