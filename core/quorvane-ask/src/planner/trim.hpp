// Trimming scalars that satisfy a predicate from either end of UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::trim {

// Returns a view into the caller's text, so that text must outlive the result. It is empty when
// every scalar is dropped.
template <class Drop>
std::string_view start_if(std::string_view s, Drop drop) {
    std::size_t at = 0;
    while (at < s.size()) {
        const auto d = quorvane_support::utf8::decode(s, at);
        if (!drop(d.scalar)) break;
        at += d.length;
    }
    return s.substr(at);
}

template <class Drop>
std::string_view end_if(std::string_view s, Drop drop) {
    std::size_t end = s.size();
    while (end > 0) {
        // Steps back to the first byte of the last scalar, so a character of several bytes is
        // judged and removed whole.
        const std::size_t at = quorvane_support::utf8::floor_boundary(s, end - 1);
        if (!drop(quorvane_support::utf8::decode(s, at).scalar)) break;
        end = at;
    }
    return s.substr(0, end);
}

template <class Drop>
std::string_view both_if(std::string_view s, Drop drop) {
    return end_if(start_if(s, drop), drop);
}

}  // namespace quorvane_ask::planner::trim
