// The join stash beside the notebook's rows, a window at a time: the rows
// still to reach the account written to the stash, and the held seeds (the
// stash merged with those rows, as `join_stash_as_held` merges them) handed
// to a seeding in slices. Only every row's key and times are held whole;
// bodies are read from the notebook or the stash file as each window needs
// them.
//
// Lock order as join_path's: a reader first, then briefly files().
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/sync.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::sync::join_stash {

using quorvane_sync::SyncError;
using quorvane_sync::SyncResult;
using quorvane_sync::migrate::SeedOutline;
using quorvane_sync::migrate::SeedWindows;

// A turn on a reader connection for a moment, as the library's sliced join
// reads through it.
using quorvane_sync::migrate::LendReader;
using quorvane_sync::migrate::ReaderBody;

// The notebook's rows as seeds, their bodies left in the notebook: notes
// then categories, in the order `seed_records_from_store` reads them, and
// which of them still have to reach the account (no sync metadata, or a
// note whose local copy a join kept). `corrupt` when a row does not read as
// a seed: then none is held.
struct StoreRows {
    std::vector<SeedOutline> outlines;
    std::vector<bool> held;
    std::vector<SeedRecord> categories;  // whole: few and small
    std::size_t notes = 0;
    bool installed = false;
    bool corrupt = false;
};
SyncResult<StoreRows> store_rows(quorvane_storage::Connection& conn, Timestamp now);

// The bodies of the rows at `positions` of `rows` into `into`; a note no
// longer there is left out.
SyncResult<void> store_bodies(quorvane_storage::Connection& conn, const StoreRows& rows,
                              std::span<const std::size_t> positions, std::map<std::size_t, SeedRecord>& into);

// The held rows written to the stash in order, each window's bodies read on
// a reader lent for it; a note deleted meanwhile is left out. The stash is
// replaced under files(). Answers the keys written.
SyncResult<std::vector<quorvane_sync::RecordKey>> write_held(const JoinStash& stash, const StoreRows& rows,
                                                             const LendReader& lend);

// After `write_held`: the rows deleted from the notebook while the stash was
// being written (before it existed, so their erase found none to drop them
// from) are dropped from it.
SyncResult<void> drop_deleted_since(const JoinStash& stash, std::span<const quorvane_sync::RecordKey> written,
                                    const LendReader& lend);

// The held seeds as windows, as `JoinStash::holding` answers them whole: the
// stash brought up to the notebook's rows and written again when they
// differ, then the windows over the stash file and the notebook. Every read
// is a reader turn `lend` lends, a window of rows each, so the notebook's
// other readers wait for one window at most; a row changed between two turns
// is held as it stands at its own. No stash fails "no join stash".
quorvane_support::Result<SeedWindows, HoldError> held_windows(const JoinStash& stash, const LendReader& lend,
                                                              Timestamp now);

}  // namespace quorvane::sync::join_stash
