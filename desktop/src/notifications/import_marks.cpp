// The scheduler's side of a notebook import.
#include <string>
#include <vector>

#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

// Ids are converted before importing_ids takes the lock, which keeps that work outside it. Entries
// that fail to convert are skipped and get no mark.
void NotificationScheduler::importing(std::span<const dto::EntryDto> entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) {
        if (auto converted = dto::to_core(entry)) ids.push_back(converted->id.text());
    }
    importing_ids(ids);
}

// Adds to the marks already there, under the scheduler's lock.
void NotificationScheduler::importing_ids(std::span<const std::string> ids) {
    std::lock_guard lock(shared_->mutex);
    shared_->inner.imports.insert(ids.begin(), ids.end());
}

}  // namespace quorvane::notifications
