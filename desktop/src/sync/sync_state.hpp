// The sync drive loop's nudge, raised after the page changed data. The drive
// loop is not part of this build; the state only counts the nudges.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quorvane::sync {

class SyncState {
public:
    void nudge();
    std::uint64_t nudges() const;
    // Runs `change` holding the drive loop's wake mutex, then wakes the loop,
    // so that an idle wait recomputes its end from what the change set. The
    // change may take only leaf locks.
    void under_wake(const std::function<void()>& change);
    // Held while the notebook is emptied: no sync pass runs meanwhile.
    std::mutex& drive_gate() noexcept { return drive_gate_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable drive_;
    std::uint64_t nudge_count_ = 0;
    std::mutex drive_gate_;
};

}  // namespace quorvane::sync
