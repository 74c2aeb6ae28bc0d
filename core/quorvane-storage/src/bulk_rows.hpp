// The pieces of the many-row write that the batched bulk write shares.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::repository::detail {

// The page cache a large write runs with, in KiB: the rows, the indexes of
// "entry" and the full-text segments being merged stay in memory rather than
// being spilled to the journal and read back.
inline constexpr std::int64_t kWideCacheKib = 32 * 1024;

// `upsert_many` of the rows at the connection's own cache size, answering
// how many rows the move into "entry" inserted or changed.
StorageResult<std::int64_t> upsert_rows(Connection& conn, std::span<const Entry> entries);

// The connection's cache size as PRAGMA cache_size answers it (negative:
// KiB, positive: pages), and setting it.
StorageResult<std::int64_t> cache_size(Connection& conn);
StorageResult<void> set_cache_size(Connection& conn, std::int64_t size);

// "INSERT OR FAIL" of one "entry" row, and of a full group of them
// (grouped_insert::kRowsPerGroup). A statement of several rows that stops
// part way (a taken id) would otherwise have SQLite copy each page it
// changes that was there before it into a statement journal, so that it
// could undo its own earlier rows: for 100,000 notes some 600 MB written to
// a temporary file. A failed row fails the caller's whole write, which is
// rolled back, so nothing needs undoing at the statement's level.
const std::string& insert_entry_row();
const std::string& insert_entry_group();
// The same of `rows` rows, for a group of another size.
std::string insert_entry_rows(std::size_t rows);

// What the full-text insert trigger does, for every row above a rowid at once.
inline constexpr std::string_view kIndexEntriesAbove =
    "INSERT INTO \"entry_ft\"(\"rowid\", \"text\") SELECT \"rowid\", \"text\" FROM \"entry\" WHERE \"rowid\" > ?1";

// Turns the main schema's triggers on or off for this connection; TEMP
// triggers fire either way.
StorageResult<void> set_main_triggers(Connection& conn, bool on);

// The first column of the first row `sql` answers, as an integer.
StorageResult<std::int64_t> single_integer(Connection& conn, std::string_view sql);

}  // namespace quorvane_storage::repository::detail
