// The devices that never post a joined account event: listed once, when the
// list is first made at an engine opening, from the retired identities and
// (on a resume) this device when the notebook is already in an account.
#pragma once

#include <optional>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/identity.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::notices {

// Nothing once "backup_announced" exists.
quorvane_support::Result<void, SyncError> backfill_announced(quorvane_storage::Connection& conn,
                                                             const std::optional<DeviceId>& device);

}  // namespace quorvane_sync::backup::notices
