// Retiring this notebook's sync identity when its sync tables are thrown
// away. The relay and the other devices already hold ops stamped with the
// device id, so new ops under it could collide with them: a retired id is
// listed in "backup_sync_identity" for good, and the engine refuses to
// install it again (RetiredSyncIdentity).
//
//   auto retired = QV_TRY(backup::reset_sync_tables(conn));  // in a write transaction
//
// Everything runs inside the caller's transaction: a failure leaves it to be
// rolled back, with the identity and the tables as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

// The identity a reset retired.
struct Retired {
    std::string device;                    // as written to "backup_sync_identity"
    std::optional<std::string> relay_row;  // the relay device row "sync_state" named

    friend bool operator==(const Retired&, const Retired&) = default;
};

// Upgrades old parked-shortcut markers (they would be lost with the tables),
// retires the device id of "sync_state" (canonical when it is a UUID, else
// as stored), then drops the sync tables and the machine binding. The
// identity ledger, the shared-before mark, the carried deletions and the
// relay-behind mark stay, as do the notebook's rows. None when there was no
// identity to retire (no table, no row, or a layout without "deviceID").
quorvane_support::Result<std::optional<Retired>, SyncError> reset_sync_tables(quorvane_storage::Connection& conn);

// Whether the id was retired here; false without the ledger.
quorvane_support::Result<bool, SyncError> is_retired(quorvane_storage::Connection& conn, std::string_view device);

}  // namespace quorvane_sync::backup
