/*
 * Keeps a hybrid logical clock, with milliseconds above a 16-bit counter in one integer, and turns
 * stamps into bytes and back. Issuing and observing both move the same last value forward, so a
 * stamp issued after a remote one was observed sorts above what the clock took over from it.
 */
#include "quorvane_sync/hlc.hpp"

#include <algorithm>
#include <chrono>

namespace quorvane_sync {
namespace {

Hlc add_one_saturating(Hlc value) noexcept {
    return value == kGreatestHlc ? kGreatestHlc : value + 1;
}

// The counter is added, not masked, so an overflow carries: (5, 65535) plus one is (6, 0).
Hlc hlc_compose(std::uint64_t physical, std::uint64_t counter) noexcept {
    return (physical << 16) + counter;
}

}  // namespace

// Times before the epoch become 0, and late ones are capped so that the shift in hlc_compose loses
// no bits.
std::uint64_t physical_ms_of(quorvane_storage::domain::Timestamp at) noexcept {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
    if (ms <= 0) return 0;
    return std::min(static_cast<std::uint64_t>(ms), kGreatestPhysicalMs);
}

// Most significant byte first, so comparing the bytes orders them like the numbers.
std::array<std::uint8_t, 8> hlc_bytes(Hlc hlc) noexcept {
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(hlc >> (56 - 8 * i));
    return out;
}

Hlc hlc_from_bytes(std::span<const std::uint8_t, 8> bytes) noexcept {
    Hlc value = 0;
    for (std::uint8_t b : bytes) value = (value << 8) | b;
    return value;
}

std::array<std::uint8_t, 24> Stamp::bytes() const noexcept {
    std::array<std::uint8_t, 24> out{};
    const auto clock = hlc_bytes(hlc);
    const auto id = device.bytes();
    std::copy(clock.begin(), clock.end(), out.begin());
    std::copy(id.begin(), id.end(), out.begin() + 8);
    return out;
}

Stamp Stamp::from_bytes(std::span<const std::uint8_t, 24> bytes) {
    std::array<std::uint8_t, 16> id{};
    std::copy(bytes.begin() + 8, bytes.end(), id.begin());
    return Stamp{hlc_from_bytes(bytes.first<8>()), DeviceId::from_bytes(id)};
}

quorvane_support::Result<Stamp, SyncError> HlcState::issue(
    quorvane_storage::domain::Timestamp now) {
    if (last_ == kGreatestHlc) return quorvane_support::fail(SyncError::corrupt("the clock is saturated"));
    const std::uint64_t m = physical_ms_of(now);
    // If the wall clock stands still or runs back, the counter rises instead, so each stamp is
    // greater than the last.
    if (m > physical_of(last_)) {
        last_ = hlc_compose(m, 0);
    } else {
        last_ += 1;  // a full counter carries into the milliseconds
    }
    return Stamp{last_, device_};
}

quorvane_support::Result<Stamp, SyncError> HlcState::issue_above(
    quorvane_storage::domain::Timestamp now, std::optional<Hlc> replaced) {
    // With last (10, 0), replaced (50, 4) and now 20, the stamp is (50, 5).
    if (replaced && *replaced > last_) last_ = *replaced;
    return issue(now);
}

Observed HlcState::observe(const Stamp& remote, quorvane_storage::domain::Timestamp now) noexcept {
    const std::uint64_t n = physical_ms_of(now);
    const std::uint64_t cap = n + kRemoteAheadCapMs;
    const std::uint64_t r = physical_of(remote.hlc);
    const bool capped = r > cap;
    // A remote clock too far ahead counts as the cap with counter 0, so it cannot drag this clock
    // further.
    const std::uint64_t r2 = capped ? cap : r;
    const std::uint64_t rc2 = capped ? 0 : counter_of(remote.hlc);

    const Hlc own = last_;
    const std::uint64_t o = physical_of(own);
    const std::uint64_t oc = counter_of(own);
    const std::uint64_t w = std::max({o, r2, n});

    Hlc candidate = 0;
    // The greatest of own, remote and wall time wins. Own (1000, 3), remote (1000, 9) and now 990
    // give (1000, 10).
    if (w == o) {
        candidate = r2 == o ? add_one_saturating(hlc_compose(o, std::max(oc, rc2)))
                            : add_one_saturating(own);
    } else if (w == r2) {
        candidate = add_one_saturating(hlc_compose(r2, rc2));
    } else {
        candidate = hlc_compose(n, 0);
    }
    last_ = std::max(own, candidate);
    // The reported lead uses the remote time before capping.
    return Observed{capped, static_cast<std::int64_t>(r) - static_cast<std::int64_t>(n)};
}

}  // namespace quorvane_sync
