/*
 * Probes four lists, overdue, due this week, open and finished this week, to tell which of them
 * have anything in them. Each read asks for at most one row, so a count is 0 or 1 and not the
 * list's size. All four run in one lease, and the first failure ends the call without partial
 * counts.
 */
#include <quorvane_storage/windows.hpp>

#include "orchestrator/route_parts.hpp"
#include "orchestrator/structural_answers.hpp"

namespace quorvane_ask::orchestrator {

namespace windows = quorvane_storage::windows;

AskResult<types::AskListCounts> list_chip_counts(const AskSettings& settings) {
    const auto now = routes::zoned_now(settings);
    // The overdue probe ends where the overdue list does, at the start of
    // today: a to-do due this morning lights no chip whose list is empty.
    const auto today = routes::today_start(settings);
    const auto week = calendar::unit_interval(calendar::Unit::Week, 0, now,
                                              date::weekday{settings.week_start.c_encoding()});
    // Without a week interval the window starts and ends at the same moment. The week can overlap
    // the overdue window: with weeks starting on Monday, a to-do due on Monday falls in both on
    // Wednesday.
    const windows::Window this_week =
        week ? windows::Window{week->start, week->end} : windows::Window{today.utc, today.utc};
    if (settings.lease == nullptr) return quorvane_support::fail(AskError{LlmError::cancelled()});
    auto ran = settings.lease->with_conn([&](quorvane_storage::Connection& conn)
                                             -> StorageResult<types::AskListCounts> {
        types::AskListCounts counts;
        auto overdue = windows::due_items(conn, {calendar::distant_past(), today.utc}, 1, now.utc);
        if (!overdue) return quorvane_support::fail(std::move(overdue).error());
        counts.overdue = overdue.value().size();
        auto due = windows::due_items(conn, this_week, 1, now.utc);
        if (!due) return quorvane_support::fail(std::move(due).error());
        counts.due_this_week = due.value().size();
        auto open = windows::open_items(conn, 1, now.utc);
        if (!open) return quorvane_support::fail(std::move(open).error());
        counts.open = open.value().size();
        auto finished = windows::completed_todos(conn, this_week, 1);
        if (!finished) return quorvane_support::fail(std::move(finished).error());
        counts.finished_this_week = finished.value().size();
        return counts;
    });
    // There are two layers of failure: an empty outer result means the lease did not run the reads
    // and gives cancelled, while the inner one carries a storage error.
    if (!ran) return quorvane_support::fail(AskError{LlmError::cancelled()});
    if (!*ran) return quorvane_support::fail(AskError{std::move(*ran).error()});
    return std::move(*ran).value();
}

}  // namespace quorvane_ask::orchestrator
