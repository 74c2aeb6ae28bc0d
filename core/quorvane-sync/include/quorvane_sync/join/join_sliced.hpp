// The join of a large notebook without holding its writer throughout: the
// same reading to the account's end, the same replay and the same second
// drive as `join_reconcile`, but the held seeds come as windows (only their
// keys and times held, each body read when it is needed), the replay goes
// in slices that each take the writer for one short write, and both drives
// give the writer back while a push is on the wire and between passes.
//
//   const HoldSeeds hold = [&] { return held_windows(...); };  // the stash against the rows now
//   auto joined = QV_TRY(migrate::join_reconcile_sliced(lend, read, hold, args, now));
//
// What the window writes between slices stands: a record whose sync
// metadata holds a write after the replay began that the replay did not
// make itself (a note saved, deleted or created meanwhile) is left alone,
// and a carried deletion of such a record waits. The keep list of the first
// drive reads a note's local entry only when the note is kept.
//
// A join cut short (a crash, a failed slice, a sign-out between slices)
// keeps the slices it committed and the caller keeps its stash: the next
// join reads each replayed record as the account's newest write of it and
// replays only the rest; the kept notes are shown as merged in the slices
// after the replayed ones (showing one again changes nothing), and the keep
// list and the carried deletions are settled by the last slice.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/join/join.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/state.hpp"

namespace quorvane_sync::migrate {

// One step per seed that has a key, as `reconcile` answers for the seeds
// themselves.
std::vector<ReplayStep> reconcile(std::span<const SeedOutline> seeds, const State& merged);

// The held seeds (the caller's stash merged with the notebook rows sync has
// not seen, as `join_stash_as_held` merges them) as windows; asked before
// the first drive and again after it, each time with no writer lent.
using HoldSeeds = std::function<SyncResult<SeedWindows>()>;

// A turn on a reader of the same notebook, for one read: `body` answers
// what the lender answers.
using ReaderBody = std::function<SyncResult<void>(quorvane_storage::Connection&)>;
using LendReader = std::function<SyncResult<void>(const ReaderBody&)>;

// `replay_join_stash` in slices through `lend`, over windows. The plan is
// read from the merged state on `read`, record by record, holding only
// what each seed's step needs; the kept notes are shown as merged a slice
// at a time before the last slice settles the keep list.
SyncResult<StashReplayed> replay_join_sliced(const LendWriter& lend, const LendReader& read, const SeedWindows& held,
                                             quorvane_storage::domain::Timestamp now, SliceLimits limits = {});

// `join_reconcile` through `lend`; `args.stash` is not read (the seeds are
// `hold`'s). Each drive runs in one lend and the replay in its slices, its
// plan read on `read`.
relay::DriveResult<JoinReconciled> join_reconcile_sliced(const LendWriter& lend, const LendReader& read,
                                                         const HoldSeeds& hold, const JoinArgs& args,
                                                         quorvane_storage::domain::Timestamp now,
                                                         SliceLimits limits = {});

}  // namespace quorvane_sync::migrate
