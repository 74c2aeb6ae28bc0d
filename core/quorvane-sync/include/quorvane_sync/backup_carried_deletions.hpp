// Deletions carried across a reset of the sync tables ("backup_carried_
// deletion"), settled when a new identity is installed: a record that is in
// the notebook again needs nothing carried, one that is missing is marked
// gone so that its deletion still reaches the account. Runs inside the
// caller's transaction and never touches the notebook's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup {

// The canonical UUID text of a stored value that is text naming a UUID.
std::optional<std::string> canonical_id(const quorvane_storage::Value& value);

// (kind code, id) of every entry (1) and category (2) row whose id is a UUID.
quorvane_support::Result<std::set<std::pair<std::int64_t, std::string>>, SyncError> live_records(
    quorvane_storage::Connection& conn);

// Nothing without the table.
quorvane_support::Result<void, SyncError> resolve_carried_deletions(quorvane_storage::Connection& conn);

}  // namespace quorvane_sync::backup
