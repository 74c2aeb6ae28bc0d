/*
 * Wakes the drive loop and runs the installed pairing cancel, keeping each lock only for the state
 * it guards.
 */
#include "sync/drive_seam.hpp"

namespace quorvane::sync {

void DriveSeam::nudge() {
    {
        lock_rank::Held held(lock_rank::Rank::Wake);
        std::lock_guard lock(mutex_);
        ++nudge_count_;
    }
    // Notified after the unlock, so a woken waiter does not run straight into a held mutex.
    drive_.notify_all();
}

void DriveSeam::under_wake(const std::function<void()>& change) {
    {
        lock_rank::Held held(lock_rank::Rank::Wake);
        std::lock_guard lock(mutex_);
        // The mutex is not recursive: a change that called nudge or nudges here would deadlock.
        change();
    }
    drive_.notify_all();
}

std::uint64_t DriveSeam::nudges() const {
    lock_rank::Held held(lock_rank::Rank::Wake);
    std::lock_guard lock(mutex_);
    return nudge_count_;
}

void DriveSeam::install_pairing_cancel(std::function<void()> cancel) {
    auto held = std::make_shared<std::function<void()>>(std::move(cancel));
    lock_rank::Held rank(lock_rank::Rank::Leaf);
    std::lock_guard lock(pairing_cancel_mutex_);
    pairing_cancel_ = std::move(held);
}

bool DriveSeam::cancel_pairing() {
    std::shared_ptr<std::function<void()>> cancel;
    {
        lock_rank::Held rank(lock_rank::Rank::Leaf);
        std::lock_guard lock(pairing_cancel_mutex_);
        // The shared copy keeps the callback alive if another is installed while it runs, and lets
        // it run without the lock.
        cancel = pairing_cancel_;
    }
    if (!cancel || !*cancel) return false;
    (*cancel)();
    return true;
}

}  // namespace quorvane::sync
