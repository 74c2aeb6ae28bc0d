// The mark that this notebook's contents were shared with an account before,
// and the upgrade of its older layout, run at every engine opening.
#pragma once

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

// When "backup_shared_before" still has its "forgottenDevice" column: every
// device named there is listed in "backup_sync_identity" as one whose relay
// row was forgotten, and the column is dropped. Otherwise nothing.
quorvane_support::Result<void, SyncError> upgrade_shared_before(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::backup
