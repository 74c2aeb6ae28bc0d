#include "quorvane_sync/state.hpp"

#include <algorithm>
#include <chrono>

namespace quorvane_sync {
namespace {

// 9999-12-31 23:59:59.999, the last instant the stored time forms hold.
constexpr std::uint64_t kLastCalendarMs = 253'402'300'799'999;

}  // namespace

std::optional<Time> RecordMeta::updated_at() const {
    std::uint64_t newest = static_cast<std::uint64_t>(created);
    for (const auto& slot : slots) {
        if (slot) newest = std::max(newest, physical_of(slot->stamp.hlc));
    }
    if (deleted) newest = std::max(newest, physical_of(deleted->hlc));
    if (newest > kLastCalendarMs) return std::nullopt;
    return Time{std::chrono::milliseconds{static_cast<std::int64_t>(newest)}};
}

bool RecordMeta::is_live() const {
    if (!deleted) return true;
    return std::any_of(slots.begin(), slots.end(),
                       [&](const auto& slot) { return slot && slot->stamp > *deleted; });
}

RecordMeta& State::record_mut(DocType doc, const RecordId& id, std::int64_t created_ms) {
    auto [at, inserted] = records.try_emplace(
        RecordKey{id, doc},
        RecordMeta{id, std::vector<std::optional<RegisterSlot>>(schema_of(doc).size()), std::nullopt,
                   created_ms, doc});
    (void)inserted;
    return at->second;
}

void State::add_conflict(ConflictCopy copy) {
    auto key = copy.copy;
    conflicts.insert_or_assign(std::move(key), std::move(copy));
}

}  // namespace quorvane_sync
