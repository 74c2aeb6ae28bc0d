// Entries whose ids no row of "entry" holds, added a statement of up to a
// few hundred rows at a time with the table's triggers on, so that the
// full-text index takes each statement's rows as one segment, and the kept
// count of rows without sync metadata moves by the rows that have none. The
// stored result is the one `upsert` of each row in turn would leave, index,
// count and trash included; the secondary indexes are kept row by row as
// usual, and the statements the connection keeps stay prepared. For a write
// of a few hundred rows inside a larger piece of work (a page of pulled ops,
// a slice of a sync adoption), where taking the whole table's indexes apart
// would cost more than it saves.
#pragma once

#include <span>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::repository {

// Runs inside the caller's write transaction. An id that a stored row holds,
// or that two rows share, fails the call; after a failure the transaction is
// fit only for rolling back. Past the largest rowid each row goes in by
// `upsert` instead.
StorageResult<void> add_new_entries(Connection& conn, std::span<const Entry> rows);

}  // namespace quorvane_storage::repository
