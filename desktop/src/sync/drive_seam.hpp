// The low seam of the sync client's state: the drive loop's wake (a nudge
// count under a mutex with a condition variable) and the drive gate. The
// folders below the sync client (the notebook commands, the reminders, the
// emptying, the live stream) reach the client only through this; the whole
// state, its threads and the drive loop grow over it in sync_client/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "sync/lock_rank.hpp"

namespace quorvane::sync {

// The drive gate held: a rank noted, then the gate locked; released in the
// reverse order.
class DriveGateGuard {
public:
    explicit DriveGateGuard(std::mutex& gate) : held_(lock_rank::Rank::DriveGate), lock_(gate) {}

private:
    lock_rank::Held held_;
    std::unique_lock<std::mutex> lock_;
};

class DriveSeam {
public:
    virtual ~DriveSeam() = default;

    // Asks the drive loop for a pass: nudge count + 1, every waiter woken.
    void nudge();
    std::uint64_t nudges() const;
    // Runs `change` holding the drive loop's wake mutex, then wakes the loop,
    // so that an idle wait recomputes its end from what the change set. The
    // change may take only leaf locks.
    void under_wake(const std::function<void()>& change);
    // Held while the notebook is emptied: no sync pass runs meanwhile.
    std::mutex& drive_gate() noexcept { return drive_gate_; }
    // The same gate with its rank noted: every pass, turn-on, move, recovery
    // and compaction holds it.
    DriveGateGuard hold_drive_gate() { return DriveGateGuard(drive_gate_); }

    // The pairing cancel the sync client installs over its own state, so
    // that the emptying below it stops a pairing in progress. It runs
    // outside this state's locks.
    void install_pairing_cancel(std::function<void()> cancel);
    // Runs the installed cancel; false when none was installed.
    bool cancel_pairing();

    // The drive loop's own access to the wake: it waits on `wake_signal`
    // holding `wake_mutex`, and reads or raises the count under it.
    std::mutex& wake_mutex() const noexcept { return mutex_; }
    std::condition_variable& wake_signal() noexcept { return drive_; }
    // With `wake_mutex` held.
    std::uint64_t nudges_held() const noexcept { return nudge_count_; }
    void nudge_held() noexcept { ++nudge_count_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable drive_;
    std::uint64_t nudge_count_ = 0;
    std::mutex drive_gate_;
    std::mutex pairing_cancel_mutex_;
    std::shared_ptr<std::function<void()>> pairing_cancel_;
};

}  // namespace quorvane::sync
