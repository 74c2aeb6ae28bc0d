// The scheduler's side of a notebook import.
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "notifications/scheduler.hpp"

namespace quorvane::notifications {

void NotificationScheduler::importing(std::span<const dto::EntryDto> entries) {
    std::lock_guard lock(shared_->mutex);
    for (const auto& entry : entries) {
        if (auto converted = dto::to_core(entry))
            shared_->inner.imports.insert(converted->id.text());
    }
}

void NotificationScheduler::importing_ids(std::span<const std::string> ids) {
    std::lock_guard lock(shared_->mutex);
    shared_->inner.imports.insert(ids.begin(), ids.end());
}

}  // namespace quorvane::notifications
