// ASCII case folding for the protocol words of this folder (host names,
// header names), which are compared without regard to ASCII case only.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::net {

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace quorvane::net
