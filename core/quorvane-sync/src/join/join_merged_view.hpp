// What a join's replay needs to know of the account's merged state, read
// record by record so that only the answers are held: for each key asked
// about, whether the state holds it and the newest time it was written at,
// and the whole record only for the few keys a carried deletion names.
// The same records `merged_state` holds (tombstones compaction would
// collect at floor 0 left out), read on whatever connection is given.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::migrate {

struct MergedView {
    // The keys of `newest_of` the merged state holds, each with the newest
    // time (ms) it was written at: its creation, its registers, its delete.
    std::map<RecordKey, std::int64_t> newest;
    // The records of `whole_of` the merged state holds.
    State whole;
};

// `clock_ms` is the engine's clock (its physical part), as `merged_state`
// compacts at.
quorvane_support::Result<MergedView, SyncError> read_merged_view(quorvane_storage::Connection& conn,
                                                                 const std::set<RecordKey>& newest_of,
                                                                 const std::set<RecordKey>& whole_of,
                                                                 std::uint64_t clock_ms);

// The newest time (ms) the record was written at: its creation, every
// present register's stamp and its delete stamp.
std::int64_t replay_newest_ms(const RecordMeta& record);

// `reconcile` against the newest times of a view in place of the state.
std::vector<ReplayStep> reconcile(std::span<const SeedOutline> seeds, const std::map<RecordKey, std::int64_t>& newest);

}  // namespace quorvane_sync::migrate
