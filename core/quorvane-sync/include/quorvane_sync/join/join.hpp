// Joining an account that already holds data while this notebook holds rows
// of its own. Two things must survive: the account's newer data, and the
// local rows and edits the account never saw or that changed after its newest
// write of them. The caller keeps those in a join stash (a list of seed
// records saved when the join began, stored by the caller between launches).
//
//   auto joined = migrate::join_reconcile(engine, conn, {options, relay, key, stash, 16}, now);
//
// The join reads the account to its end while the engine keeps local notes
// newer than the account's copy, replays in one write what the account lacks
// or what changed later here, applies the deletions carried over from an
// earlier identity, and drives the account once more so the replay is pushed.
// Nothing is replayed unless the account was read to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/crypto/key_material.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/wire/sync_relay.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::migrate {

// What a join works with; everything borrowed for the call.
struct JoinArgs {
    relay::PassOptions options;  // of every pass of both drives
    const relay::SyncRelay& relay;
    const AccountKey& key;
    std::span<const SeedRecord> stash;  // the caller's, read only
    std::uint32_t pass_budget = 16;     // the most passes one drive may run
};

// The carried deletions to apply now, in the order they were carried, and
// how many were held back.
struct CarriedPlan {
    std::vector<RecordKey> planned;
    std::uint64_t held_back = 0;
    friend bool operator==(const CarriedPlan&, const CarriedPlan&) = default;
};

struct CarriedReport {
    std::uint64_t applied = 0;    // planned deletions whose record is deleted after the replay
    std::uint64_t held_back = 0;  // carried deletions left alone
    friend bool operator==(const CarriedReport&, const CarriedReport&) = default;
};

// What the replay of a join wrote.
struct StashReplayed {
    ReplayReport replay;
    CarriedReport carried;
};

struct JoinReconciled {
    // The second drive's adoption when it adopted a snapshot, else the first's.
    std::optional<engine::Bootstrapped> adoption;
    // The second drive's failure: the replay is written but not yet pushed.
    std::optional<relay::DriveError> after;
    ReplayReport replay;
    CarriedReport carried;
    bool caught_up = false;  // the second drive read the account to its end
};

// The stash merged with the notebook rows that never reached sync (or whose
// local copy a join kept): the stash's seeds in its order, each taking the
// newer of itself and a held row of the same record (at equal times the row;
// a category always takes the row's body and the stash's times), then the
// held rows the stash does not name, in notebook order. When the notebook's
// rows do not read as seeds (Corrupt) the stash alone is answered. Reads only.
SyncResult<std::vector<SeedRecord>> join_stash_as_held(quorvane_storage::Connection& conn,
                                                       std::span<const SeedRecord> stash,
                                                       quorvane_storage::domain::Timestamp now);

// Which carried deletions may be applied over the merged account state: only
// those of a note or category the account holds live, that no register slot
// of this device (`here`) wrote, that no slot rewrote after the deletion and
// that no seed about to be replayed names. Deletions of records the account
// never held or already deleted are neither planned nor counted.
CarriedPlan plan_carried_deletions(std::span<const backup::CarriedDeletion> carried, const State& merged,
                                   const std::set<RecordKey>& seed_keys, const DeviceId& here);

// Inside the caller's write transaction: takes the join keep list, replays
// the held seeds the account lacks or holds older (a category it holds is
// never replayed), applies the planned carried deletions in the same
// mutation, shows the kept notes as merged, and drops the carried deletions.
SyncResult<StashReplayed> replay_join_stash(engine::Engine& engine, quorvane_storage::Connection& conn,
                                            std::span<const SeedRecord> held,
                                            quorvane_storage::domain::Timestamp now);

// The whole join; must not run inside a transaction (its drives and its
// write open their own). NotCaughtUp (as a local error) when the first drive
// did not read the account to its end: nothing is replayed and the keep list
// stays. A failure of the second drive does not fail the join: it is in
// `after`.
relay::DriveResult<JoinReconciled> join_reconcile(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                  const JoinArgs& args, quorvane_storage::domain::Timestamp now);

}  // namespace quorvane_sync::migrate
