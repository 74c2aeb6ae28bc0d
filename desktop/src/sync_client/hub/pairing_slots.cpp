/*
 * Hands out and replaces the cancel flag of device-lock prompts under its leaf lock.
 */
#include "sync_client/hub/pairing_slots.hpp"

#include <utility>

#include "sync_client/hub/slot_lock.hpp"

namespace quorvane::sync_client {

Flag PairingSlots::lock_prompt_cancel() {
    SlotLock leaf(lock_cancel_mutex_);
    return lock_cancel_;
}

void PairingSlots::cancel_lock_prompts() {
    Flag old;
    {
        SlotLock leaf(lock_cancel_mutex_);
        old = std::exchange(lock_cancel_, fresh_flag());
    }
    // Raised after the swap, so a prompt that asks from then on gets the fresh, unraised flag.
    if (old) old->store(true);
}

}  // namespace quorvane::sync_client
