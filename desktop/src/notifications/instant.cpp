/*
 * Converts between reminder instants, milliseconds and storage timestamps, and moves instants by
 * checked amounts. Functions that could overflow do the arithmetic with overflow detection and
 * then pass the result through one range check, so a value that fits 64 bits but lies too near
 * either end is none as well.
 */
#include "notifications/instant.hpp"

namespace quorvane::notifications {

namespace {

using std::chrono::nanoseconds;

// A day of slack at either end of the 64-bit nanosecond range, so that a
// zone's offset or a day's midnight never overflows.
constexpr std::int64_t kSlack = 86'400LL * 1'000'000'000LL * 2;
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min() + kSlack;
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max() - kSlack;

// Both bounds are themselves accepted.
std::optional<Instant> checked(std::int64_t ns) noexcept {
    if (ns < kLowest || ns > kHighest) return std::nullopt;
    return Instant(nanoseconds(ns));
}

}  // namespace

Millis millis_of(Instant at) noexcept {
    return std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
}

std::optional<Instant> from_millis(Millis ms) noexcept {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(ms, 1'000'000LL, &ns)) return std::nullopt;
    return checked(ns);
}

std::optional<Instant> from_timestamp(quorvane_storage::domain::Timestamp at) noexcept {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(at.time_since_epoch().count(), 1'000LL, &ns)) return std::nullopt;
    return checked(ns);
}

// Rounds down to the microsecond, so 1'999 ns becomes 1 µs; digits below that are lost on a round
// trip.
quorvane_storage::domain::Timestamp to_timestamp(Instant at) noexcept {
    return std::chrono::floor<std::chrono::microseconds>(at);
}

std::optional<Instant> shifted(Instant at, nanoseconds by) noexcept {
    std::int64_t ns = 0;
    if (__builtin_add_overflow(at.time_since_epoch().count(), by.count(), &ns)) return std::nullopt;
    return checked(ns);
}

// The product and the difference are checked separately, since an offset above 153'722'867 minutes
// already overflows as nanoseconds.
std::optional<Instant> minus_minutes(Instant at, std::int64_t minutes) noexcept {
    std::int64_t by = 0;
    if (__builtin_mul_overflow(minutes, 60'000'000'000LL, &by)) return std::nullopt;
    std::int64_t ns = 0;
    if (__builtin_sub_overflow(at.time_since_epoch().count(), by, &ns)) return std::nullopt;
    return checked(ns);
}

}  // namespace quorvane::notifications
