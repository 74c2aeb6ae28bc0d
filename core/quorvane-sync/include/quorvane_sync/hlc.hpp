// The hybrid logical clock that stamps every op: wall milliseconds in the
// upper 48 bits, a counter in the lower 16. Stamps pair a clock value with the
// device id and give all ops one total order.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>

#include "quorvane_storage/domain.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync {

using Hlc = std::uint64_t;

inline constexpr std::uint64_t kGreatestPhysicalMs = (std::uint64_t{1} << 48) - 1;
// How far a remote clock may pull this one ahead of local wall time.
inline constexpr std::uint64_t kRemoteAheadCapMs = 300'000;
inline constexpr Hlc kGreatestHlc = ~Hlc{0};

constexpr std::uint64_t physical_of(Hlc hlc) noexcept { return hlc >> 16; }
constexpr std::uint16_t counter_of(Hlc hlc) noexcept {
    return static_cast<std::uint16_t>(hlc & 0xFFFF);
}

// Milliseconds since the epoch, rounded down, clamped to 0 .. 2^48 - 1.
std::uint64_t physical_ms_of(quorvane_storage::domain::Timestamp at) noexcept;

// 8 bytes, big-endian.
std::array<std::uint8_t, 8> hlc_bytes(Hlc hlc) noexcept;
Hlc hlc_from_bytes(std::span<const std::uint8_t, 8> bytes) noexcept;

struct Stamp {
    Hlc hlc = 0;
    DeviceId device;

    // By clock value, then by device id text (the same as by the 16 bytes).
    friend bool operator==(const Stamp&, const Stamp&) = default;
    friend auto operator<=>(const Stamp&, const Stamp&) = default;

    // The clock's 8 big-endian bytes, then the 16 device bytes: byte order of
    // these forms is stamp order.
    std::array<std::uint8_t, 24> bytes() const noexcept;
    static Stamp from_bytes(std::span<const std::uint8_t, 24> bytes);
};

struct Observed {
    bool capped = false;
    // The remote's physical time minus local wall time (negative when behind).
    std::int64_t ahead_ms = 0;
};

// One engine's clock: this device and the last value it issued or observed.
// It never moves backwards.
class HlcState {
public:
    HlcState(DeviceId device, Hlc last) : device_(std::move(device)), last_(last) {}

    const DeviceId& device() const noexcept { return device_; }
    Hlc last() const noexcept { return last_; }

    // The stamp of a local op made at wall time `now`. Fails with Corrupt
    // "the clock is saturated" when the clock already stands at its greatest
    // value: issuing that value again would give two ops one id (one sealing
    // nonce for two plaintexts, and the relay would keep only the first).
    quorvane_support::Result<Stamp, SyncError> issue(quorvane_storage::domain::Timestamp now);

    // The stamp of a local op that replaces values stamped up to `replaced`:
    // above it whatever the wall clock reads, so an edit made over a value
    // wins over it even when that value came from a clock running hours
    // ahead. The clock then stands just above `replaced`; observing alone
    // never carries it that far (see observe).
    quorvane_support::Result<Stamp, SyncError> issue_above(quorvane_storage::domain::Timestamp now,
                                                           std::optional<Hlc> replaced);

    // Moves the clock past a stamp from another device, letting it run at
    // most five minutes ahead of local wall time.
    Observed observe(const Stamp& remote, quorvane_storage::domain::Timestamp now) noexcept;

private:
    DeviceId device_;
    Hlc last_;
};

}  // namespace quorvane_sync
