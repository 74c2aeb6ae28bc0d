// Removing this notebook's notes behind sync, forgetting an account whose
// data was deleted at the service, and folding rows a join set aside back
// into the notes.
//
//   auto removed = QV_TRY(backup::remove::remove_notes(slot, conn));    // empty notebook, no identity
//   auto forgot = QV_TRY(backup::remove::forget_folding(slot, conn, account, stash));
//
// Each operation is one write transaction of its own; the `_in` bodies run
// inside their caller's. The slot is emptied only after a commit that reset
// the sync tables; a failure rolls everything back and keeps the slot.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/backup/engine_slot.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/seed_record.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::remove {

struct RemoveReport {
    std::optional<Retired> retired;
    std::int64_t notes = 0;       // entry rows deleted
    std::int64_t categories = 0;  // category rows deleted
    friend bool operator==(const RemoveReport&, const RemoveReport&) = default;
};

// What folding set-aside rows into the notes did.
struct FoldCounts {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
    std::uint64_t left = 0;
    friend bool operator==(const FoldCounts&, const FoldCounts&) = default;
};

struct ForgetReport {
    bool forgotten = false;  // the notebook was bound to the account: sync was reset
    bool folded = false;     // rows were given and folded
    FoldCounts fold;
    friend bool operator==(const ForgetReport&, const ForgetReport&) = default;
};

// Refused (RelayBehind) while the relay lost changes this notebook holds.
// Otherwise deletes every entry, trashed entry and category, resets the sync
// tables and drops the shared-before mark with the carried deletions.
SyncResult<RemoveReport> remove_notes_in(quorvane_storage::Connection& conn);
SyncResult<RemoveReport> remove_notes(EngineSlot& slot, quorvane_storage::Connection& conn);

// Forgets the account's newest recovery record and notices; when the
// notebook is bound to that account, folds `rows` into the notes, resets the
// sync tables and drops the relay-behind mark. The notes stay.
SyncResult<ForgetReport> forget_folding_in(quorvane_storage::Connection& conn, std::string_view account,
                                           std::span<const migrate::SeedRecord> rows);
SyncResult<ForgetReport> forget_folding(EngineSlot& slot, quorvane_storage::Connection& conn,
                                        std::string_view account, std::span<const migrate::SeedRecord> rows);

// Writes the rows straight into the notebook tables, producing no ops: a row
// is left when the stored record changed at or after its time, or sync holds
// a deletion of it at or after that time; a note overwritten keeps its
// recording link, and its embedding only when its text is unchanged. A
// category whose shortcut another holds is written parked and gets its
// shortcut back when that is free once every row was written. Settings rows
// are skipped uncounted. Inside the caller's transaction.
SyncResult<FoldCounts> fold_into_notes(quorvane_storage::Connection& conn,
                                       std::span<const migrate::SeedRecord> rows);

}  // namespace quorvane_sync::backup::remove
