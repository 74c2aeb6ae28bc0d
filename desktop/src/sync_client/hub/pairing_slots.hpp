// What the sync state keeps for pairing (sync.pairing()): the pairing in
// progress, the record of attempts (pairing_record.hpp) and the cancel flag of a
// device-lock prompt open outside a pairing. The steps over the slot and
// the attempts are in pairing/slot.hpp.
//
//   PairingLock slot_lock = sync.pairing().lock_slot();
//   PairingLock attempts_lock = sync.pairing().lock_attempts();
//   if (!attempt_refused(sync.pairing().attempts(), attempt)) ...
//
// The slot and the attempts are read or changed only with their lock held,
// the slot's (rank PairingSlot) before the attempts' (a leaf). The prompt's
// flag is a leaf too, held only to copy or replace it.
#pragma once

#include <mutex>
#include <optional>

#include "sync_client/hub/flag.hpp"
#include "sync_client/hub/pairing_record.hpp"

namespace quorvane::sync_client {

class PairingSlots {
public:
    PairingLock lock_slot() { return PairingLock(slot_mutex_, sync::lock_rank::Rank::PairingSlot); }
    std::optional<Pairing>& slot() noexcept { return slot_; }
    PairingLock lock_attempts() { return PairingLock(attempts_mutex_, sync::lock_rank::Rank::Leaf); }
    PairAttempts& attempts() noexcept { return attempts_; }

    // The flag a device-lock prompt outside a pairing watches.
    Flag lock_prompt_cancel();
    // Raises the flag of the prompts open now; later prompts get a fresh one.
    void cancel_lock_prompts();

private:
    std::mutex slot_mutex_;
    std::optional<Pairing> slot_;
    std::mutex attempts_mutex_;
    PairAttempts attempts_;
    std::mutex lock_cancel_mutex_;
    Flag lock_cancel_ = fresh_flag();
};

}  // namespace quorvane::sync_client
