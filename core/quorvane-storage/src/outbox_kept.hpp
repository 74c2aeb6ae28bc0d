// The figures kept beside the outbox: its row count and the op ids of the
// rows that edit a category. Written by the outbox's own inserts and deletes
// in their transaction; see outbox_rows.hpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/outbox_rows.hpp"
#include "quorvane_storage/write.hpp"

namespace quorvane_storage::outbox_kept {

// The two tables, and the count's row at 0 (a new, empty queue).
inline constexpr std::string_view kCreateCount =
    "CREATE TABLE \"sync_outbox_count\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"rows\" INTEGER NOT NULL)";
inline constexpr std::string_view kFirstCount = "INSERT INTO \"sync_outbox_count\" (\"id\", \"rows\") VALUES (0, 0)";
inline constexpr std::string_view kCreateEdits =
    "CREATE TABLE \"sync_outbox_category\" (\"opID\" BLOB PRIMARY KEY NOT NULL) WITHOUT ROWID";

// Both tables exist.
StorageResult<bool> present(Connection& conn);

// After `added` of `tried` went in (the others waited already): the count
// raised, the category edits among them listed. Nothing when not kept.
StorageResult<void> note_added(Connection& conn, std::span<const sync_outbox_rows::Queued> tried, std::int64_t added);

// After `removed` of the rows with these op ids were deleted. Nothing when
// not kept.
StorageResult<void> note_removed(Connection& conn, const std::vector<Bytes>& op_ids, std::int64_t removed);

// `work` and the figures it writes in one transaction: its own when the
// connection is in none, the caller's otherwise.
template <class Work>
auto together(Connection& conn, Work&& work) -> std::invoke_result_t<Work, Connection&> {
    if (!conn.is_autocommit()) return std::forward<Work>(work)(conn);
    return write(conn, std::forward<Work>(work));
}

}  // namespace quorvane_storage::outbox_kept
