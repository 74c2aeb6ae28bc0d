// What the relay's refusals of this device's pushes taught it, kept between
// passes for as long as the process lives (SyncState holds one; the drive's
// PacedRelay, drive/paced_relay.hpp, reads and writes it).
//
// A refusal the outbox waits behind holds every push back until a time the
// drive worked out; the streak counts such refusals of one kind in a row, so
// that each wait can be longer than the last. A batch the relay refused as
// too large marks that size: no batch of it or above is offered again until
// the outbox is empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "quorvane_sync/relay.hpp"

namespace quorvane::sync_client {

class PushPace {
public:
    using Steady = std::chrono::steady_clock::time_point;

    // The refusal the pushes are held behind while its wait lasts.
    std::optional<quorvane_sync::relay::RelayError> holding(Steady now) const;
    // What is left of the wait; none once it ran out.
    std::optional<std::chrono::milliseconds> held_for(Steady now) const;
    // Refusals of `kind` in a row before the next one.
    std::uint32_t streak_of(quorvane_sync::relay::RelayError::Kind kind) const;
    // Holds the pushes behind `refusal` until `until`, counting it in the streak.
    void hold(const quorvane_sync::relay::RelayError& refusal, Steady until);
    // Whether a batch of `ops` is known to be too large; marking one.
    bool too_large(std::uint64_t ops) const;
    void mark_too_large(std::uint64_t ops);
    // A push the relay accepted: the wait and its streak are over.
    void accepted();
    // The outbox is empty: the sizes learnt for it are forgotten too.
    void drained();

private:
    mutable std::mutex mutex_;
    std::optional<quorvane_sync::relay::RelayError> refusal_;
    Steady until_{};
    std::uint32_t streak_ = 0;
    std::optional<std::uint64_t> refused_size_;
};

}  // namespace quorvane::sync_client
