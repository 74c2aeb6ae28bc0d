// Whose backup this notebook is, and whether everything in it is backed up.
// Read from the notebook alone (no relay), so it can be asked at any time:
// the interface shows it, and replacing or starting over decide from it.
//
//   auto facts = QV_TRY(backup::status::status(conn, cell));  // caller holds the read
//
// Sync tables that cannot be read (a damaged row, an old layout) give the
// state "damaged" with every row counted as unbacked, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::status {

enum class BackupState : std::uint8_t {
    NeverBackedUp,   // no binding and no sign of an earlier sync
    ThisAccount,     // bound to the signed-in account
    OtherAccount,    // bound to another account
    SignedOut,       // nobody is signed in
    Unproven,        // no binding, but the notebook synced before
    SessionUnknown,  // the host has not said who is signed in
    Damaged,         // the sync tables exist but cannot be read
};

// "neverBackedUp", "thisAccount", "otherAccount", "signedOut", "unproven",
// "sessionUnknown", "damaged".
const char* state_word(BackupState state) noexcept;

struct BackupStatus {
    std::optional<std::int64_t> last_backed_up_ms;
    std::optional<std::string> provider;
    std::optional<std::string> masked_email;
    std::int64_t notes = 0;
    // Changes not in the account yet: waiting ops, rows never seeded, the
    // join keep list and carried deletions; every row without sync tables.
    std::int64_t unbacked_changes = 0;
    // Categories the account already holds whose local edits still wait.
    std::int64_t unbacked_category_edits = 0;
    bool fully_backed_up = false;  // nothing unbacked and the relay not behind
    bool ever_backed_up = false;   // synced before, or bound
    bool shared_before = false;    // synced before, or the shared-before mark
    bool relay_behind = false;
    std::optional<BoundBy> bound_by;
    BackupState state = BackupState::NeverBackedUp;

    friend bool operator==(const BackupStatus&, const BackupStatus&) = default;
};

quorvane_support::Result<BackupStatus, SyncError> status(quorvane_storage::Connection& conn, SessionCell& cell);

// First match: the host has not said, nobody signed in, no binding (unproven
// when synced before), the signed-in account, another.
BackupState state_of(const std::optional<AccountId>& bound_account, const Session& session, bool synced_before);

// The "entry" rows.
quorvane_support::Result<std::int64_t, SyncError> count(quorvane_storage::Connection& conn);

// The notebook rows of a note (from "entry") or category (from "category")
// kind with no sync metadata: never seeded into sync. 0 for other kinds; the
// metadata table must exist.
// Answered by the count the notebook keeps when it holds one.
quorvane_support::Result<std::int64_t, SyncError> without_meta(quorvane_storage::Connection& conn, DocType doc);

// The same, always by counting every row against the metadata.
quorvane_support::Result<std::int64_t, SyncError> counted_without_meta(quorvane_storage::Connection& conn,
                                                                      DocType doc);

// Categories the account holds whose edits still wait in the outbox: a
// category made here and known only from the outbox does not count. 0
// without the core sync tables; an outbox body that does not decode fails.
quorvane_support::Result<std::int64_t, SyncError> unbacked_category_edits(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::backup::status
