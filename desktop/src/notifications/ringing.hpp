// What the note writes ask of the reminder side: whether an entry will ring,
// whether a write makes it start ringing, and the wake of the scheduler after
// data changed. The scheduler itself (alert planning, delivery, its state
// files) is not part of this build; these stand-ins answer from the entry
// alone: a ring candidate is a reminder or to-do with a due date, and it rings
// ahead while it is not done and its due instant lies after now.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include <quorvane_storage/repository.hpp>

namespace quorvane::notifications {

using quorvane_storage::domain::Timestamp;
using quorvane_storage::repository::Entry;

bool is_ring_candidate(const Entry& entry);
// Whether the entry will still ring after `now`.
bool will_ring_entry(const Entry& entry, Timestamp now);
// True when the new version is a live candidate not done while the stored one
// was absent, no candidate, or done.
bool starts_ringing(const std::optional<Entry>& stored, const Entry& next);

// After a write made an entry start ringing: asks the system for permission
// to notify when nobody has decided yet. Notifications are not part of this
// build, so there is nothing to ask.
void ring_started();

// The reminder scheduler's wake, raised by "data_changed".
class NotificationScheduler {
public:
    void wake();
    std::uint64_t wakes() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t wake_count_ = 0;
};

}  // namespace quorvane::notifications
