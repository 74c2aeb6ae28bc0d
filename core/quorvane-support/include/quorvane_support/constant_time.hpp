// Equality of two secrets whose time does not depend on where they differ:
// every byte position up to the longer length is examined and the lengths
// are folded into the result.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane_support {

inline bool equal_in_constant_time(std::string_view a, std::string_view b) noexcept {
    const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
    volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < longer; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

}  // namespace quorvane_support
