/*
 * Holds the state through which callers, readers and the supervisor signal each other. Each event
 * sets its field and bumps `changes_` under `mutex_`, then notifies once the lock is released.
 */
#include "sync_client/live/live.hpp"

#include <algorithm>

namespace quorvane::sync::live {

void Live::want(std::optional<Target> target) {
    {
        std::lock_guard lock(mutex_);
        if (want_ == target) return;
        want_ = std::move(target);
        ++changes_;
    }
    wake_.notify_all();
}

Instant Live::idle_wait_ends(Instant now) const {
    std::lock_guard lock(marks_mutex_);
    // With the default marks and the stream down, a reconnect planned in 10 s gives 60 s, one in
    // 120 s gives 120 s, and one in 400 s gives 300 s.
    const Instant longest = now + marks_.long_wait;
    if (marks_.up) return longest;
    Instant ends = now + marks_.short_wait;
    if (marks_.next_reconnect) ends = std::max(ends, *marks_.next_reconnect);
    return std::min(ends, longest);
}

WaitMarks Live::marks() const {
    std::lock_guard lock(marks_mutex_);
    return marks_;
}

void Live::change_marks(const std::function<void(WaitMarks&)>& change) {
    std::lock_guard lock(marks_mutex_);
    // Runs with the marks mutex held, so `change` must not call `marks` or `idle_wait_ends`, which
    // lock it too.
    change(marks_);
}

void Live::machine_woke() {
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
        ++changes_;
    }
    wake_.notify_all();
}

void Live::retire() {
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
        ++changes_;
    }
    wake_.notify_all();
}

std::uint64_t Live::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void Live::reader_finished() {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
    }
    wake_.notify_all();
}

}  // namespace quorvane::sync::live
