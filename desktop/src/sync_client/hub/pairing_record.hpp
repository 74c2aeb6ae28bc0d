// The pairing this device has in progress and the record of pairing
// attempts, as the sync state's slot holds them; the steps over them are in
// pairing/slot.hpp. The slot's and the attempts' locks are taken through
// `PairingLock`, so the rank checker sees them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <variant>

#include "quorvane_sync/pairing.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/flag.hpp"

namespace quorvane::sync_client {

// This device joins: the protocol's machine and the account it started for.
struct JoiningPairing {
    quorvane_sync::pairing::Joining machine;
    std::string account;
};

// This device authorizes another: the machine, the joining device's label as
// the relay showed it, the account, and the session's expiry (ms since the
// Unix epoch) as the relay set it.
struct AuthorizingPairing {
    quorvane_sync::pairing::Authorizing machine;
    std::string label;
    std::string account;
    std::int64_t expires_at_ms = 0;
};

struct Pairing {
    std::variant<JoiningPairing, AuthorizingPairing> side;

    std::int64_t expires_at_ms() const;
    // Deletes the session at the relay; the answer is ignored, and a
    // session not deleted ends by its expiry.
    void cancel_at(const quorvane_sync::relay::PairRelay& relay) const;
};

// Attempts numbered below `refused_below`, or below `holder` (the attempt
// whose pairing sits in the slot), are refused; `latest` started last and
// owns `cancel`, the flag its relay clients and device-lock prompt watch.
// Starting an attempt, and cancelling the latest one, puts a fresh flag in
// place. `refused_below` only grows.
struct PairAttempts {
    std::uint64_t refused_below = 0;
    std::uint64_t latest = 0;
    std::uint64_t holder = 0;
    Flag cancel = fresh_flag();
};

// Whether `attempt` was cancelled or overtaken by another holder. With the
// attempts held.
bool attempt_refused(const PairAttempts& attempts, std::uint64_t attempt);

// A mutex of the pairing held, with its rank noted for the checker.
class PairingLock {
public:
    PairingLock(std::mutex& mutex, sync::lock_rank::Rank rank) : held_(rank), lock_(mutex) {}

private:
    sync::lock_rank::Held held_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace quorvane::sync_client
