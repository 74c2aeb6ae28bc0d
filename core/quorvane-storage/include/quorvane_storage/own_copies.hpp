// The conflict copies this device's own merging saves made outside the sync
// engine's merge, kept in "own_conflict_copy" (copy id, the id of the note
// it copies). The table is the device's own: created on the first copy,
// never sent anywhere. A copy keeps its version's date for a person to see
// and counts as a copy while the note it copies is live (as the page draws
// it): the reminder side reads these ids to leave such a copy silent, as it
// does the copies the sync rows list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::own_copies {

// Records `copy` as a copy of `original` (a row already there stays as it
// is), creating the table when needed, and drops the rows whose copy is
// neither a live nor a trashed entry any more. Opens no transaction: the
// caller's write holds these statements together.
StorageResult<void> record(Connection& conn, std::string_view copy, std::string_view original);

// The recorded copy ids whose original is a live entry, ascending; none
// when the table does not exist.
StorageResult<std::vector<std::string>> live_copy_ids(Connection& conn);

}  // namespace quorvane_storage::own_copies
