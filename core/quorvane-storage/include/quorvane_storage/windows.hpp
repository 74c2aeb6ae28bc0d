// Time windows over the notebook (open work, due and scheduled items,
// completed to-dos, reminders ahead, what was touched in a period) and topic
// windows (light rows of a subject, read whole only within a bound).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::windows {

using domain::Timestamp;
using domain::Uuid;
using repository::Entry;

// [start, end): start inclusive, end exclusive.
struct Window {
    Timestamp start;
    Timestamp end;
};

// ---------------------------------------------------------------- item windows

// Open to-dos (whatever their due date) and open reminders due at or after
// `from`, in open-work order, cut to `limit`.
StorageResult<std::vector<Entry>> open_items(Connection& conn, std::uint64_t limit, Timestamp from);

// Open dated to-dos and open reminders due at or after `now`, due inside the
// window; due date ascending.
StorageResult<std::vector<Entry>> due_items(Connection& conn, Window window, std::int64_t limit, Timestamp now);

// Open entries due inside the window, reminders and to-dos only unless
// `include_notes`; due date ascending.
StorageResult<std::vector<Entry>> scheduled_items(Connection& conn, Window window, std::int64_t limit,
                                                  bool include_notes);

// Scheduled items without notes for an open-ended period; due items for a
// label beginning with "overdue" (case-sensitive); otherwise scheduled items
// with notes.
StorageResult<std::vector<Entry>> for_due_route(Connection& conn, Window window, std::string_view label,
                                                std::int64_t limit, Timestamp now, bool open_ended);

// Done to-dos completed inside the window (at their last update when no
// completion time is stored), latest first.
StorageResult<std::vector<Entry>> completed_todos(Connection& conn, Window window, std::int64_t limit);

// Reminders, done or not, undated or due at or after `from`, in open-work
// order, cut to `limit`.
StorageResult<std::vector<Entry>> upcoming_reminders(Connection& conn, Timestamp from, std::uint64_t limit);

// Dated entries first by due date, then undated ones newest first; stable.
void sort_open_work(std::vector<Entry>& entries);

// The earliest of createdAt, updatedAt, dueDate and completedAt inside the
// window, else createdAt.
Timestamp activity_time(const Entry& entry, Window window);

inline constexpr std::size_t ACTIVITY_ROWS = 2000;

struct Activity {
    std::vector<Entry> entries;  // at most the budget, by activity time, earliest first
    std::uint64_t touched = 0;   // entries touched in the window, before any cut
};

// The entries touched in the window: the newest ACTIVITY_ROWS by creation,
// ordered by activity time, cut to `budget` with reminders and to-dos first.
StorageResult<Activity> activity_entries(Connection& conn, Window window, std::uint64_t budget);

// Up to `budget` copies, tier 0 first, then 1 (and 2 when `tiers` is 3); each
// tier gives its last entries in input order. The input is expected in
// ascending time order.
std::vector<Entry> prioritised_cut(const std::vector<Entry>& entries, std::size_t budget,
                                   const std::function<unsigned(const Entry&)>& tier_of, unsigned tiers);

// ---------------------------------------------------------------- topic windows

// The light row of a topic list.
struct TopicRow {
    std::int64_t rowid = 0;
    Uuid id;
    Timestamp createdAt;
    bool isPinned = false;
    std::optional<Uuid> categoryID;

    friend bool operator==(const TopicRow&, const TopicRow&) = default;
};

inline constexpr std::string_view TOPIC_COLUMNS = "\"rowid\", \"id\", \"createdAt\", \"isPinned\", \"categoryID\"";

// Whole rows are read only within this bound, every pinned row included.
inline constexpr std::size_t LOAD_BOUND = 2000;
inline constexpr std::size_t IDS_PER_STATEMENT = 250;     // two bound values each
inline constexpr std::size_t ROWIDS_PER_STATEMENT = 500;

// The rows whose text matches the expression, newest first.
StorageResult<std::vector<TopicRow>> topic_ids_newest(Connection& conn, std::string_view match_expression);

// One row per entry among `ids` (stored in upper or lower case), newest first.
StorageResult<std::vector<TopicRow>> topic_rows_by_id(Connection& conn, const std::vector<Uuid>& ids);

// The later createdAt first; equal times, the higher rowid first.
std::weak_ordering newest_first(const TopicRow& a, const TopicRow& b);

// Every pinned row, and unpinned rows in the given order while the bound leaves room.
std::vector<TopicRow> load_bound(const std::vector<TopicRow>& rows);

// The entries at these row numbers whose id is still the listed one.
StorageResult<std::vector<Entry>> entries_by_rowid(Connection& conn,
                                                   const std::vector<std::pair<std::int64_t, std::string>>& pairs);

// Entries without embeddings, in the order of `ids`, each once.
StorageResult<std::vector<Entry>> lean_entries_by_id(Connection& conn, const std::vector<Uuid>& ids);

struct Topic {
    std::vector<Entry> entries;  // oldest first
    std::uint64_t total = 0;     // rows given, before the load bound
};

StorageResult<Topic> topic_slice(Connection& conn, const std::vector<TopicRow>& rows);

// 0 pinned, 1 reminder or to-do, 2 note.
unsigned topic_tier(const Entry& entry);

// Pinned entries first, then reminders and to-dos, then notes, sorted oldest
// first; all entries unchanged when they fit the budget.
std::vector<Entry> prioritised_topic_cut(const std::vector<Entry>& entries, std::size_t budget);

}  // namespace quorvane_storage::windows
