// Entries whose ids no row of "entry" holds, added the way a bulk load adds
// them, and the kept count of rows without sync metadata moved by the rows
// that have none. Up to a statement's worth of rows (a few hundred) go in
// with the table's triggers on, so that the full-text index takes them as
// one segment and the statements the connection keeps stay prepared; more
// go in a group to a statement with the insert triggers set aside, then the
// full-text index takes all of them in one statement. The stored result is
// the one `upsert` of each row in turn would leave, index, count and trash
// included; the secondary indexes are kept row by row as usual. For a write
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
// `upsert` instead; beside a trigger on "entry" other than the notebook's
// own, the triggers stay on.
StorageResult<void> add_new_entries(Connection& conn, std::span<const Entry> rows);

}  // namespace quorvane_storage::repository
