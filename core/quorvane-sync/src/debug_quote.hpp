// A text as the errors' debug forms show it: in double quotes, with quotes
// and backslashes escaped.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_sync::detail {

inline std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace quorvane_sync::detail
