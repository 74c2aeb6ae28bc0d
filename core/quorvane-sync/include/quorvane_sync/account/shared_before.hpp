// The mark that this notebook's contents were shared with an account before
// ("backup_shared_before", row 0), and the upgrade of its older layout, run
// at every engine opening. Everything runs inside the caller's transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

// When "backup_shared_before" still has its "forgottenDevice" column: every
// device named there is listed in "backup_sync_identity" as one whose relay
// row was forgotten, and the column is dropped. Otherwise nothing.
quorvane_support::Result<void, SyncError> upgrade_shared_before(quorvane_storage::Connection& conn);

// Sets the mark (after the upgrade); with a device id, also records that the
// identity's relay row was forgotten, so that its ops count as history.
quorvane_support::Result<void, SyncError> mark_shared_before(quorvane_storage::Connection& conn,
                                                             std::optional<std::string_view> forgotten_device);

// False without the table.
quorvane_support::Result<bool, SyncError> shared_before_mark(quorvane_storage::Connection& conn);

// Drops the mark and the carried deletions with it: the notebook's contents
// were removed or replaced by an account's, so nothing of the old ones is
// owed any more.
quorvane_support::Result<void, SyncError> clear_shared_before(quorvane_storage::Connection& conn);

// The value when it is text (read leniently as UTF-8), else none.
std::optional<std::string> text(const quorvane_storage::Value& value);

}  // namespace quorvane_sync::backup
