/*
 * Updates the state under `mutex_` and notifies only after the inner block has released it, so
 * that a woken thread does not at once block on the caller's lock.
 */
#include "sync/sync_state.hpp"

namespace quorvane::sync {

void SyncState::nudge() {
    {
        lock_rank::Held held(lock_rank::Rank::Wake);
        std::lock_guard lock(mutex_);
        ++nudge_count_;
    }
    drive_.notify_all();
}

void SyncState::under_wake(const std::function<void()>& change) {
    {
        lock_rank::Held held(lock_rank::Rank::Wake);
        std::lock_guard lock(mutex_);
        change();
    }
    drive_.notify_all();
}

std::uint64_t SyncState::nudges() const {
    lock_rank::Held held(lock_rank::Rank::Wake);
    std::lock_guard lock(mutex_);
    return nudge_count_;
}

}  // namespace quorvane::sync
