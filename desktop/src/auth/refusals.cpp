/*
 * Computes when a refused keychain read may be tried again, with sums that stop at the 64-bit
 * limits.
 */
#include "auth/refusals.hpp"

#include <algorithm>
#include <limits>

namespace quorvane::auth {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // Tested by subtraction, because a + b itself could overflow.
    if (b > 0 && a > most - b) return most;
    if (b < 0 && a < least - b) return least;
    return a + b;
}

ReadRefusal next_refusal(const std::optional<ReadRefusal>& previous, std::int64_t now_ms) {
    // A last wait of 2,400,000 doubles to 4,800,000 and is cut to 3,600,000.
    const std::int64_t wait =
        previous ? std::min(std::max(previous->backoff_ms, std::int64_t{1}) * 2, kLongestRefusalWaitMs) : kFirstRefusalWaitMs;
    return {saturating_add(std::max<std::int64_t>(now_ms, 0), wait), wait};
}

}  // namespace quorvane::auth
