/*
 * Turns a stored entry into the candidate a pass plans from, converting its due and updated times
 * through the checked range first, so that later arithmetic starts from instants with room left
 * for zone offsets.
 */
#include "notifications/candidate.hpp"

namespace quorvane::notifications {

std::optional<Candidate> Candidate::from_entry(const quorvane_storage::repository::Entry& entry) {
    using quorvane_storage::domain::EntryKind;
    if (entry.kind == EntryKind::Note || !entry.dueDate) return std::nullopt;
    auto due = from_timestamp(*entry.dueDate);
    auto updated = from_timestamp(entry.updatedAt);
    if (!due || !updated) return std::nullopt;
    return Candidate{entry.id.text(),
                     entry.text,
                     *due,
                     *updated,
                     entry.hasTime,
                     entry.done,
                     static_cast<std::uint8_t>(entry.kind)};
}

}  // namespace quorvane::notifications
