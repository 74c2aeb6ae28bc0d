// The sync page's one record, `SyncStatusDto`, from the notebook, the sync
// state and the account state. Every read that fails becomes a neutral value
// (no row, 0, null, false), so a status can always be answered.
//
// Not carried yet: the first backup's note count (always null), the unsaved
// recovery code (always false) and, for a damaged store, only the facts the
// binding gives.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync_client/sync_state.hpp"

namespace quorvane::sync_client {

nlohmann::ordered_json status_of(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth);
// The notebook's backup as the status shows it; none when it cannot be read.
std::optional<nlohmann::ordered_json> backup_of(state::NotebookState& notebook);
// Whether the notebook syncs here for `account`: admitted, and the account's
// key is held (a keychain failure is logged and answers false).
bool syncs_here(auth::AuthState& auth, SyncState& sync, state::NotebookState& notebook, const AccountId& account);
// This notebook's relay device handle, when its row names one.
std::optional<std::string> this_device(state::NotebookState& notebook);

}  // namespace quorvane::sync_client
