// Numbers the date patterns capture: "\d" matches digits of every script,
// but only ASCII digits read as a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane_ask::dates {

inline std::optional<std::int64_t> decimal(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace quorvane_ask::dates
