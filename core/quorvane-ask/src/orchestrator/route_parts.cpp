/*
 * Supplies the clock, id and list helpers shared by the routes. The times come from settings.now
 * rather than the system clock, so repeated calls with the same settings agree. finish_list
 * belongs after the filters, because it counts what they left and then cuts the list to the cap.
 */
#include "orchestrator/route_parts.hpp"

#include <algorithm>

#include "composer/list.hpp"
#include "orchestrator/structural_seams.hpp"
#include "rerank/zone.hpp"

namespace quorvane_ask::orchestrator::routes {

calendar::ZonedDateTime zoned_now(const AskSettings& settings) {
    return {now_of(settings), rerank::zone_of(settings.now)};
}

Timestamp now_of(const AskSettings& settings) {
    return quorvane_storage::domain::to_timestamp(settings.now.instant);
}

// Resolving the local date in the zone, instead of subtracting the hours gone by, keeps this right
// on days with a clock change.
calendar::ZonedDateTime today_start(const AskSettings& settings) {
    const auto now = zoned_now(settings);
    return calendar::resolve_local(now.zone, calendar::LocalDateTime{now.local_day()});
}

quorvane_storage::domain::EntryKind entry_kind(planner::category::KindFilter kind) {
    using quorvane_storage::domain::EntryKind;
    return kind == planner::category::KindFilter::Reminder ? EntryKind::Reminder : EntryKind::Todo;
}

// An absent id and one that does not parse both give nullopt, so callers cannot tell them apart.
std::optional<Uuid> category_uuid(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return Uuid::parse(*id);
}

std::vector<Entry> post_filter(std::vector<Entry> entries, const std::vector<std::string>& excluded,
                               const std::map<std::string, std::string>& names,
                               const std::optional<std::string>& category_filter) {
    if (!excluded.empty()) entries = seams::applying_excludes(excluded, std::move(entries), names);
    if (category_filter) status_filter(entries, *category_filter);
    return entries;
}

void keep_first(std::vector<Entry>& entries, std::uint64_t n) {
    if (n < entries.size())
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(n), entries.end());
}

ListTotal finish_list(std::vector<Entry>& entries, const AskSettings& settings) {
    const auto now = zoned_now(settings);
    ListTotal total;
    // Both counts are taken before the cut: 30 entries under a cap of 20 report a total of 30 and
    // keep 20.
    total.total = entries.size();
    total.overdue = static_cast<std::uint64_t>(
        std::count_if(entries.begin(), entries.end(),
                      [&](const Entry& e) { return composer::list::is_overdue(e, now); }));
    keep_first(entries, settings.list_cap);
    return total;
}

}  // namespace quorvane_ask::orchestrator::routes

namespace quorvane_ask::orchestrator {

bool scope_to_topic(std::vector<Entry>& entries, const planner::status::OpenItemsTopic& topic) {
    std::vector<Entry> carrying;
    for (const Entry& e : entries) {
        if (topic.carried_by(e.text)) carrying.push_back(e);
    }
    // No match leaves entries untouched, so the caller can go on with the whole list.
    if (carrying.empty()) return false;
    entries = std::move(carrying);
    return true;
}

void retain_kind(std::vector<Entry>& entries, quorvane_storage::domain::EntryKind kind) {
    std::erase_if(entries, [&](const Entry& e) { return e.kind != kind; });
}

void status_filter(std::vector<Entry>& entries, std::string_view category_id) {
    const auto id = Uuid::parse(category_id);
    // Entries without a category are dropped, and an id that does not parse empties the list.
    std::erase_if(entries,
                  [&](const Entry& e) { return !e.categoryID || !id || *e.categoryID != *id; });
}

}  // namespace quorvane_ask::orchestrator
