// ASCII lower case, as the fake compares header names and query words.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace quorvane::testing {

inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace quorvane::testing
