#include "notifications/ringing.hpp"

namespace quorvane::notifications {

using quorvane_storage::domain::EntryKind;

bool is_ring_candidate(const Entry& entry) {
    return entry.kind != EntryKind::Note && entry.dueDate.has_value();
}

bool will_ring_entry(const Entry& entry, Timestamp now) {
    if (!is_ring_candidate(entry) || entry.done) return false;
    const Timestamp at = entry.alarmEnabled && entry.alarmDate ? *entry.alarmDate : *entry.dueDate;
    return at > now;
}

bool starts_ringing(const std::optional<Entry>& stored, const Entry& next) {
    if (!is_ring_candidate(next) || next.done) return false;
    return !stored || !is_ring_candidate(*stored) || stored->done;
}

void ring_started() {}

}  // namespace quorvane::notifications
