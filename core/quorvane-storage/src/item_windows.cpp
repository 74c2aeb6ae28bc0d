/*
 * Answers time-window questions about entries: select builds the SQL, text encodes the bounds so
 * they compare with the stored columns, and read runs it. Windows include their start and exclude
 * their end. open_items and upcoming_reminders fetch every match, then sort and cut in memory,
 * while the due, scheduled and completed lists sort and limit in SQL. activity_entries combines
 * both: a capped read, a separate count of everything touched, then ordering by activity_time and
 * a tiered cut.
 */
#include <algorithm>

#include "entry_columns.hpp"
#include "quorvane_storage/windows.hpp"

namespace quorvane_storage::windows {

using quorvane_support::fail;

namespace {

std::string select(std::string_view rest) {
    return "SELECT " + std::string(repository::ENTRY_COLUMNS) + " FROM \"entry\"\n           " + std::string(rest);
}

std::string text(Timestamp at) { return domain::encode_timestamp_bound(at); }

StorageResult<std::vector<Entry>> read(Connection& conn, const std::string& sql, const std::vector<Value>& params) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    QV_TRY_VOID(stmt.bind_all(params));
    return collect<Entry>(stmt, repository::row_to_entry);
}

// Comparing first keeps the cast in range: a limit at or above the size, however large, leaves the
// list whole.
void cut_to(std::vector<Entry>& entries, std::uint64_t limit) {
    if (limit < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(limit), entries.end());
}

bool inside(const std::optional<Timestamp>& at, Window w) { return at && *at >= w.start && *at < w.end; }

// Ties keep their incoming order, so after a tiered cut a non-note precedes a note with the same
// activity time.
void sort_by_activity(std::vector<Entry>& entries, Window w) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return activity_time(a, w) < activity_time(b, w); });
}

}  // namespace

// Dated entries come first, soonest due first, then undated ones, newest created first. Dues 5 and
// 3 with undated entries created at 10 and 20 give due 3, due 5, created 20, created 10.
void sort_open_work(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.dueDate && b.dueDate) return *a.dueDate < *b.dueDate;
        if (a.dueDate || b.dueDate) return a.dueDate.has_value();
        return a.createdAt > b.createdAt;
    });
}

// Kind 2 qualifies with or without a due date, kind 1 only when due at or after from. The limit
// waits until after the sort, because limiting the unordered query could drop the most urgent
// rows.
StorageResult<std::vector<Entry>> open_items(Connection& conn, std::uint64_t limit, Timestamp from) {
    auto entries = QV_TRY(read(conn,
                               select("WHERE ((\"kind\" = 2 AND \"done\" = 0)\n"
                                      "           OR (\"kind\" = 1 AND \"done\" = 0 AND \"dueDate\" IS NOT NULL AND "
                                      "\"dueDate\" >= ?1))"),
                               values(text(from))));
    sort_open_work(entries);
    cut_to(entries, limit);
    return entries;
}

// Kind 1 must pass both now and the window start, kind 2 only the window. With now 100 and window
// 50 to 150, a kind 2 entry due at 60 is returned and a kind 1 entry due at 60 is not; due at 120,
// both are. SQLite reads a negative limit as no limit.
StorageResult<std::vector<Entry>> due_items(Connection& conn, Window window, std::int64_t limit, Timestamp now) {
    return read(conn,
                select("WHERE (((\"kind\" = 2 AND \"done\" = 0) OR (\"kind\" = 1 AND \"done\" = 0 AND \"dueDate\" >= "
                       "?1))\n"
                       "           AND \"dueDate\" IS NOT NULL\n"
                       "           AND \"dueDate\" >= ?2\n"
                       "           AND \"dueDate\" <  ?3)\n"
                       "           ORDER BY \"dueDate\" ASC\n"
                       "           LIMIT ?4"),
                values(text(now), text(window.start), text(window.end), limit));
}

StorageResult<std::vector<Entry>> scheduled_items(Connection& conn, Window window, std::int64_t limit,
                                                  bool include_notes) {
    const std::string kinds = include_notes ? "" : " AND (\"kind\" = 1 OR \"kind\" = 2)";
    return read(conn,
                select("WHERE \"done\" = 0 AND \"dueDate\" IS NOT NULL\n"
                       "           AND \"dueDate\" >= ?1 AND \"dueDate\" < ?2" +
                       kinds +
                       "\n"
                       "           ORDER BY \"dueDate\" ASC\n"
                       "           LIMIT ?3"),
                values(text(window.start), text(window.end), limit));
}

// open_ended is tested first, so it wins even over a label starting with "overdue". Only the
// overdue branch uses now.
StorageResult<std::vector<Entry>> for_due_route(Connection& conn, Window window, std::string_view label,
                                                std::int64_t limit, Timestamp now, bool open_ended) {
    if (open_ended) return scheduled_items(conn, window, limit, false);
    if (label.starts_with("overdue")) return due_items(conn, window, limit, now);
    return scheduled_items(conn, window, limit, true);
}

// The filter and the order use the same fallback to updatedAt, so a row is placed by the instant
// that admitted it. Descending order makes the limit keep the latest completions.
StorageResult<std::vector<Entry>> completed_todos(Connection& conn, Window window, std::int64_t limit) {
    return read(conn,
                select("WHERE \"kind\" = 2 AND \"done\" = 1\n"
                       "           AND IFNULL(\"completedAt\", \"updatedAt\") >= ?1\n"
                       "           AND IFNULL(\"completedAt\", \"updatedAt\") <  ?2\n"
                       "           ORDER BY IFNULL(\"completedAt\", \"updatedAt\") DESC\n"
                       "           LIMIT ?3"),
                values(text(window.start), text(window.end), limit));
}

// Undated rows pass the filter but sort last, so the cut drops them before any dated one.
StorageResult<std::vector<Entry>> upcoming_reminders(Connection& conn, Timestamp from, std::uint64_t limit) {
    auto entries = QV_TRY(
        read(conn, select("WHERE \"kind\" = 1 AND (\"dueDate\" IS NULL OR \"dueDate\" >= ?1)"), values(text(from))));
    sort_open_work(entries);
    cut_to(entries, limit);
    return entries;
}

// The earliest of the entry's instants that lies inside the window, or createdAt when none does.
// For window 100 to 200, created 50, updated 150 and due 120 give 120.
Timestamp activity_time(const Entry& e, Window w) {
    std::optional<Timestamp> best;
    for (const auto& at : {std::optional<Timestamp>(e.createdAt), std::optional<Timestamp>(e.updatedAt), e.dueDate,
                           e.completedAt}) {
        if (inside(at, w) && (!best || *at < *best)) best = at;
    }
    return best ? *best : e.createdAt;
}

namespace {

// The numbered parameters repeat, so two bound values serve all four ranges. A NULL date matches
// no range. The row query and the count share this text so that they describe the same set.
constexpr std::string_view kTouched =
    "WHERE (\"createdAt\"   >= ?1 AND \"createdAt\"   < ?2)\n"
    "           OR (\"updatedAt\"   >= ?1 AND \"updatedAt\"   < ?2)\n"
    "           OR (\"dueDate\"     >= ?1 AND \"dueDate\"     < ?2)\n"
    "           OR (\"completedAt\" >= ?1 AND \"completedAt\" < ?2)";

}  // namespace

StorageResult<Activity> activity_entries(Connection& conn, Window window, std::uint64_t budget) {
    // The newest rows by creation are read, so a busy period keeps its latest
    // work; they come back ascending by creation as the cut expects.
    auto entries = QV_TRY(read(conn,
                               select(std::string(kTouched) +
                                      "\n           ORDER BY \"createdAt\" DESC, \"id\" DESC\n           LIMIT " +
                                      std::to_string(ACTIVITY_ROWS)),
                               values(text(window.start), text(window.end))));
    std::reverse(entries.begin(), entries.end());

    // Counted apart from the read, so the total also covers rows beyond ACTIVITY_ROWS or the
    // budget.
    auto counter = QV_TRY(Statement::prepare(conn, "SELECT COUNT(*) FROM \"entry\"\n           " + std::string(kTouched)));
    QV_TRY_VOID(counter.bind_all(values(text(window.start), text(window.end))));
    if (!QV_TRY(counter.step())) return fail(StorageError(NoRows{}));
    const auto touched = QV_TRY(counter.row().integer(0));

    // The cut keeps the tail of each tier, so this order decides that the latest activity
    // survives.
    sort_by_activity(entries, window);
    if (budget < entries.size()) {
        // Notes are the second tier and get only the room that other kinds leave.
        entries = prioritised_cut(entries, static_cast<std::size_t>(budget),
                                  [](const Entry& e) { return e.kind == domain::EntryKind::Note ? 1u : 0u; }, 2);
        // The cut returns its tiers one after the other, so time order has to be restored.
        sort_by_activity(entries, window);
    }
    return Activity{std::move(entries), static_cast<std::uint64_t>(std::max<std::int64_t>(touched, 0))};
}

// Fills the budget tier by tier from 0, keeping the last entries of the tier that overflows, so
// the input must run oldest to newest. Budget 3 over tiers 0, 1, 0, 1, 1 keeps the first, third
// and fifth entries. An entry whose tier is never visited is left out.
std::vector<Entry> prioritised_cut(const std::vector<Entry>& entries, std::size_t budget,
                                   const std::function<unsigned(const Entry&)>& tier_of, unsigned tiers) {
    std::vector<Entry> out;
    if (budget == 0) return out;
    for (unsigned tier = 0; tier < tiers && tier < 3 && out.size() < budget; ++tier) {
        std::vector<const Entry*> collected;
        for (const auto& e : entries) {
            if (tier_of(e) == tier) collected.push_back(&e);
        }
        // Cannot wrap below zero, since the loop runs only while out is smaller than the budget.
        const std::size_t room = budget - out.size();
        const std::size_t from = collected.size() > room ? collected.size() - room : 0;
        for (std::size_t i = from; i < collected.size(); ++i) out.push_back(*collected[i]);
    }
    return out;
}

}  // namespace quorvane_storage::windows
