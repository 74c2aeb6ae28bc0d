// Time arithmetic of the notices module: stored times are the caller's
// milliseconds, and a damaged row must never wrap a sum around.
#pragma once

#include <cstdint>
#include <limits>

namespace quorvane_sync::backup::notices::detail {

// `a` + `b`, held at the ends of the range.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace quorvane_sync::backup::notices::detail
