/*
 * Builds the briefing from three reads, what is scheduled today, what is overdue and what is open
 * without a date, and merges them into one sorted list without duplicates. The reads share one
 * start of today, so the overdue window ends where today's begins. Exclusions and the category
 * filter apply to each list before its cap, and the first failed read is the result.
 */
#include <quorvane_storage/windows.hpp>
#include <set>

#include "orchestrator/route_parts.hpp"

namespace quorvane_ask::orchestrator {

namespace windows = quorvane_storage::windows;

StorageResult<std::vector<Entry>> briefing_entries(
    const AskSettings& settings, Connection& conn,
    const std::optional<std::string>& category_filter, const std::vector<std::string>& excluded) {
    const auto now = routes::zoned_now(settings);
    const auto today = routes::today_start(settings);
    const auto tomorrow = calendar::adding_days(today, 1);
    // The calendar step follows days of 23 or 25 hours at a clock change; 24 hours is the fallback
    // when it gives no date.
    const routes::Timestamp tomorrow_start =
        tomorrow ? tomorrow->utc : today.utc + std::chrono::hours{24};
    // With filters to apply, every list is read whole and capped after them.
    const bool filtered = category_filter.has_value() || !excluded.empty();
    // With a cap of 10 and 8 of the first 10 entries excluded, a capped read would leave 2 even if
    // more matched further on.
    const std::int64_t limit =
        filtered ? routes::kNoLimit : static_cast<std::int64_t>(settings.list_cap);
    const auto names = category_names(settings.categories);
    auto finish = [&](std::vector<Entry> entries) {
        entries = routes::post_filter(std::move(entries), excluded, names, category_filter);
        routes::keep_first(entries, settings.list_cap);
        return entries;
    };

    auto due_today = windows::scheduled_items(conn, {today.utc, tomorrow_start}, limit, true);
    if (!due_today) return quorvane_support::fail(std::move(due_today).error());
    auto overdue = windows::due_items(conn, {calendar::distant_past(), today.utc}, limit, now.utc);
    if (!overdue) return quorvane_support::fail(std::move(overdue).error());
    // Read without the cap even when nothing is filtered, because dated entries are dropped from
    // it below. With a cap of 5 and an open list of 4 dated then 6 undated, capping first would
    // leave 1 entry instead of 5.
    auto open = windows::open_items(conn, routes::kUncapped, now.utc);
    if (!open) return quorvane_support::fail(std::move(open).error());
    std::vector<Entry> undated =
        routes::post_filter(std::move(open).value(), excluded, names, category_filter);
    std::erase_if(undated, [](const Entry& e) { return e.dueDate.has_value(); });
    routes::keep_first(undated, settings.list_cap);

    std::vector<Entry> merged;
    std::set<Uuid> seen;
    for (std::vector<Entry> part : {finish(std::move(due_today).value()),
                                    finish(std::move(overdue).value()), std::move(undated)}) {
        for (Entry& e : part) {
            // An entry found by two reads stays once, as the earlier list gave it. Moving out of
            // it is fine, since `part` is a copy.
            if (seen.insert(e.id).second) merged.push_back(std::move(e));
        }
    }
    // The cap holds per list, so the merged result can have up to three times `list_cap` entries.
    windows::sort_open_work(merged);
    return merged;
}

}  // namespace quorvane_ask::orchestrator
