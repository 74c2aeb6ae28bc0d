// The notebook's tables, indexes and triggers, the settings every notebook
// connection carries, and the test the sync engine's table upgrades use.
#pragma once

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::schema {

// Creates "entry", "category", their indexes, "entry_ft" with its triggers and
// "deleted_entry", all inside one transaction, so an interrupted creation
// leaves the file empty and the next preparation creates it again. The
// tokenizer must be registered on the connection first.
StorageResult<void> create(Connection& conn);

// Indexes added after the first notebooks were written, created when
// missing: an older notebook gains them the first time a writer prepares it.
// An older notebook's update trigger is replaced as well (below).
StorageResult<void> ensure_added_indexes(Connection& conn);

// Replaces an update trigger of "entry" that re-indexes on any change with
// the one that re-indexes only when a row's text or rowid changed; leaves a
// notebook that holds the current one alone.
StorageResult<void> ensure_text_trigger(Connection& conn);

// Turns off double-quoted string literals (DML, then DDL) and checks that
// they stay off: a double-quoted token is then always an identifier.
StorageResult<void> configure(Connection& conn);

// True for an SQLite failure with primary code SQLITE_ERROR whose message
// starts with "no such column".
bool is_missing_column(const StorageError& error);

}  // namespace quorvane_storage::schema

namespace quorvane_storage::trash {

// Creates "deleted_entry" when it is missing; safe to run any number of times.
StorageResult<void> ensure(Connection& conn);

}  // namespace quorvane_storage::trash
