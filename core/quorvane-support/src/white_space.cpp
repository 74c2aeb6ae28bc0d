/*
 * Trims white space from both ends in forward passes and returns a view into the caller's text.
 */
#include "quorvane_support/white_space.hpp"

#include "quorvane_support/utf8.hpp"

namespace quorvane_support::white_space {

std::string_view trim(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto d = utf8::decode(text, start);
        if (!d.valid || !is_white_space(d.scalar)) break;
        start += d.length;
    }
    // Moves to just after each scalar that is not white space. In a text of white space alone it
    // stays at start, giving an empty view.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        const auto d = utf8::decode(text, at);
        at += d.length;
        if (!d.valid || !is_white_space(d.scalar)) end = at;
    }
    return text.substr(start, end - start);
}

}  // namespace quorvane_support::white_space
