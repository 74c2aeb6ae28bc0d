// The tables the sync engine keeps beside the notebook's own in the same file:
// their creating statements, the test whether they exist, and the columns an
// older layout lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_tables {

// "sync_state", "sync_record_meta", "sync_outbox", "sync_conflict" and
// "sync_keyset": an installed engine has all of them.
inline constexpr std::int64_t CORE_TABLES = 5;

// How many of the core tables the file holds, 0 to CORE_TABLES. Only tables
// count: a view or an index under a core name does not.
StorageResult<std::int64_t> core_present(Connection& conn);

// Creates the five core tables, the outbox's index and the figures kept
// beside the outbox (outbox_rows.hpp), one plain statement at a time; the first that fails (a table that exists) ends it, and what the
// statements before it created stays. Opens no transaction.
StorageResult<void> create_core(Connection& conn);

// Whether a table (not a view or an index) of this name exists, the name
// compared as SQLite compares table names (ASCII case aside).
StorageResult<bool> table_exists(Connection& conn, std::string_view name);

// The columns "sync_state" gained after its first layout, in the order the
// upgrade adds them.
enum class StateColumn { PushedDeleteHead, SealedGeneration, CursorOp, MergedBackAt, PushedHead, Joining };

StorageResult<bool> state_has_column(Connection& conn, StateColumn column);
// ALTER TABLE ... ADD COLUMN with the column's current definition; the row
// there takes its default (0 for the two heads and the join's mark, NULL for
// the others).
StorageResult<void> add_state_column(Connection& conn, StateColumn column);

// "sync_record_meta"'s later column "carriedAtMS".
StorageResult<bool> meta_has_carried_ms(Connection& conn);
StorageResult<void> add_meta_carried_ms(Connection& conn);

// The kept count of notebook rows without sync metadata ("sync_unseeded",
// one row per doc type: 1 for "entry", 2 for "category"), held true by
// triggers on "entry", "category" and "sync_record_meta". It answers what
// counting every row against the metadata answers, without the scan.
inline constexpr std::int64_t UNSEEDED_NOTE = 1;
inline constexpr std::int64_t UNSEEDED_CATEGORY = 2;

// Creates the count and its triggers when the metadata table exists and any
// of them is missing, counting every row once; leaves a complete set alone.
// Opens a transaction only when called outside one.
StorageResult<void> ensure_unseeded_count(Connection& conn);

// The kept count for the doc type, or none when the file does not hold the
// count with every trigger that keeps it (then only counting the rows
// answers).
StorageResult<std::optional<std::int64_t>> unseeded_rows(Connection& conn, std::int64_t doc_type);

// Counts the rows again into a present count: a write that ran with the
// triggers set aside (a bulk load) calls it before it ends.
StorageResult<void> recount_unseeded(Connection& conn);

// Drops the count's triggers and table (the triggers on the notebook's own
// tables first, so that no write of an entry ever names a missing table).
StorageResult<void> drop_unseeded_count(Connection& conn);

}  // namespace quorvane_storage::sync_tables
