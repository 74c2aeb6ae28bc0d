// Merging this notebook into an account while keeping its own notes and
// categories: a new sync identity bound to the account, and every note and
// category folded in as new ops of it beside what the account holds. The
// same operation merges a notebook back whose relay lost changes (bound to
// the account, relay-behind mark set): the account is read first so that
// each note is weighed against the account's copy, and the retired
// identity's relay row is removed afterwards.
//
//   auto merged = backup::merge::merge_into_account_folding(slot, conn, cell, rebind, stash, now);
//
// Refusals, the relay check and the account read come before the one write
// transaction; a session that changed meanwhile is refused inside it. After
// the commit nothing is undone: later failures are recorded in the report.
// The note texts leave this device only through the engine's sealed push.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <span>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup/engine_slot.hpp"
#include "quorvane_sync/moves/rebind.hpp"
#include "quorvane_sync/backup/remove.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/migrate/migrate.hpp"
#include "quorvane_sync/migrate/migrate_sliced.hpp"
#include "quorvane_sync/relay/adoption.hpp"
#include "quorvane_sync/wire/drive_error.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/state.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::merge {

struct MergeReport {
    std::string device;                          // the new identity's
    std::optional<remove::FoldCounts> fold;      // when rows were folded
    migrate::SeedReport seeds;
    std::optional<Retired> retired;
    bool retired_row_removed = false;
    std::optional<relay::AccountRead::Adopted> adopted;
    std::optional<relay::Driven> driven;
    std::optional<relay::RelayDeviceId> relay_row;  // after the drive
    std::optional<relay::DriveError> failure;       // the first after the commit; the merge stands
    bool settings_seeded = false;                   // this notebook's settings went in and stayed
};

// The merge's admission: someone signed in; sync tables that read; no
// binding without sync history (Unproven), a binding to this account only
// with the relay-behind mark (AlreadyThisAccount; with it admitted at once),
// and without the mark no carried deletion waiting (CarriesDeletions).
// Answers whether the notebook was bound before: Before for a binding to
// another account, or to this one with the relay-behind mark.
enum class Bound { Never, Before };
SyncResult<Bound> admit(quorvane_storage::Connection& conn, const Session& session);

// Signed in, and bound to that account.
SyncResult<bool> merging_back(quorvane_storage::Connection& conn, const Session& session);

// The account holds no op and no snapshot, asked through the fence; any
// failure counts as not empty.
bool still_empty(const relay::SyncRelay& relay, const std::shared_ptr<SessionCell>& cell, const Session& session);

// Withdraws this notebook's settings from the merge in a write of its own:
// their ops leave the outbox and the settings record's metadata goes, so the
// account's settings win when it is read.
SyncResult<void> leave_settings_to_the_join(quorvane_storage::Connection& conn);

// Whether this notebook already saw the account's current write of a
// register: the same stamp, a local write based on it, a held text stamp of
// it, or a write of this device's.
bool seen(const RegisterSlot& account, const std::optional<RegisterSlot>& local, const std::set<Hlc>& held,
          const DeviceId& here);

// Seeds whose record the account holds may be stamped up to one millisecond
// after the account's newest time of it.
migrate::Floors floors(std::span<const migrate::SeedRecord> seeds, const State& account);

// Whether the account already holds this row as it stands here: the record
// is on the account, and every register the row has is filled there with the
// same value by a write newer than any delete stamp the account keeps. A
// merge back sends no op for such a row (the account read brings it back as
// it is), so a notebook the relay lost only part of goes out again only in
// what the relay no longer holds.
bool held_as_here(const migrate::SeedRecord& seed, const State& account);

// A deletion the account already keeps at this stamp or a later one.
bool deletion_held(const migrate::Resend& resend, const State& account);

// The notes written over the account's copy: the seen ones based on the
// account's text write (a seed time equal to that write's moves one
// millisecond on), the others as concurrent writes.
migrate::OnTheAccountMap seed_plan(std::span<const migrate::SeedRecord> seeds, const State& account,
                                   const migrate::Floors& floors, const std::map<RecordId, RegisterSlot>& local_texts,
                                   const std::map<RecordId, std::set<Hlc>>& held, const DeviceId& here);

// The merge in parts, for a caller that takes the notebook's locks for each
// on its own. Before the switch: the admission (who, and whether the merge
// may run) on a connection that only reads, then the relay's checks and a
// merge back's account read on the relay alone, no lock held. The switch (the one write
// transaction, which admits again and refuses a session that changed since,
// and the new engine into the slot). After it: the settling and the
// catch-up on the engine the switch left, which lends the writer
// (Engine::lend_writer) between its passes and around every push, so that
// the holder may arm a lend and let page writes in. Nothing after the
// switch undoes it.
struct Admitted {
    Session session;  // as admitted
    bool back = false;
    std::optional<std::string> own_row;  // this device's relay row, read for a merge back
};
struct Checked {
    Admitted admitted;
    relay::RelayState state;
    std::optional<relay::AccountRead> read;  // a merge back's
};
struct Switched {
    MergeReport report;
    Session session;  // as admitted
    bool back = false;
    std::optional<relay::AccountRead> read;
};
relay::DriveResult<Admitted> admit_merge(quorvane_storage::Connection& conn, const std::shared_ptr<SessionCell>& cell,
                                         const Rebind& rebind);
relay::DriveResult<Checked> check_relay(Admitted admitted, const std::shared_ptr<SessionCell>& cell,
                                        const Rebind& rebind);
relay::DriveResult<Switched> switch_checked(EngineSlot& slot, quorvane_storage::Connection& conn,
                                            const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                                            std::span<const migrate::SeedRecord> rows, Checked checked,
                                            quorvane_storage::domain::Timestamp now);
// The three on one connection.
relay::DriveResult<Switched> switch_into_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                 const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                                                 std::span<const migrate::SeedRecord> rows,
                                                 quorvane_storage::domain::Timestamp now);
// The switch's listed import in slices on what `lend` lends (the writer
// given back between them); a failure is the report's, and the catch-up
// after it does not run.
void import_after_switch(Switched& switched, const migrate::LendWriter& lend, migrate::SliceLimits limits = {});
void catch_up_after_switch(Switched& switched, engine::Engine& engine, quorvane_storage::Connection& conn,
                           const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                           quorvane_storage::domain::Timestamp now);

// Both halves on one hold.
relay::DriveResult<MergeReport> merge_into_account_folding(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                           const std::shared_ptr<SessionCell>& cell,
                                                           const Rebind& rebind,
                                                           std::span<const migrate::SeedRecord> rows,
                                                           quorvane_storage::domain::Timestamp now);

relay::DriveResult<MergeReport> merge_into_account(EngineSlot& slot, quorvane_storage::Connection& conn,
                                                   const std::shared_ptr<SessionCell>& cell, const Rebind& rebind,
                                                   quorvane_storage::domain::Timestamp now);

}  // namespace quorvane_sync::backup::merge
