// The statements of "backup_announced": the devices whose joined account
// event this notebook owed once or never needs, filled in once when the
// table is first made.
#pragma once

#include <string_view>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::backup_announced_rows {

// Under the savepoint "announced_backfill": the table, the retired
// identities when "backup_sync_identity" exists, and `device` when not
// empty; everything rolled back on a failure.
StorageResult<void> backfill(Connection& conn, bool with_identities, std::string_view device);

}  // namespace quorvane_storage::backup_announced_rows
