// What the note writes ask of the reminder side: whether an entry will ring,
// whether a write makes it start ringing, and the wake of the scheduler after
// data changed (`NotificationScheduler::reschedule`). These answer from the
// entry alone: a ring candidate is a reminder or to-do with a due date, and it rings
// ahead while it is not done and its due instant lies after now.
#pragma once

#include <cstdint>
#include <optional>
#include <quorvane_storage/repository.hpp>

#include "notifications/scheduler.hpp"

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

}  // namespace quorvane::notifications
