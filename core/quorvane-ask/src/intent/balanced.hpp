// The first balanced bracketed slice of a model reply, found by counting
// bytes: the reply is data, read for one JSON value and nothing around it.
#pragma once

#include <optional>
#include <string_view>

namespace quorvane_ask::intent {

// From the first `open` through the `close` that brings the depth back to
// zero; brackets inside strings count like any other.
inline std::optional<std::string_view> first_balanced(std::string_view text, char open,
                                                      char close) {
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t depth = 0;
    for (std::size_t at = start; at < text.size(); ++at) {
        if (text[at] == open) {
            ++depth;
        } else if (text[at] == close && --depth == 0) {
            return text.substr(start, at - start + 1);
        }
    }
    return std::nullopt;
}

}  // namespace quorvane_ask::intent
