// The sync page's one record, `SyncStatusDto`, from the notebook, the sync
// state and the account state. Every read that fails becomes a neutral value
// (no row, 0, null, false), so a status can always be answered.
//
//   "sync_status" {}  ->  the status object, 24 keys, "supported" last
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

nlohmann::ordered_json status_of(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth);
// The notebook's backup as the status shows it; none when it cannot be read.
std::optional<nlohmann::ordered_json> backup_of(state::NotebookState& notebook);
// Whether the notebook syncs here for `account`: admitted, and the account's
// key is held (a keychain failure is logged and answers false).
bool syncs_here(const States& three, const AccountId& account);
// Whether the first backup to the signed-in account is owed (never backed
// up, holding notes, and consent not recorded for that account in this
// launch) and how many notes it carries; (false, 0) when unreadable.
std::pair<bool, std::int64_t> first_backup_owed(state::NotebookState& notebook, SyncState& sync,
                                                auth::AuthState& auth);
// This notebook's relay device handle, when its row names one.
std::optional<std::string> this_device(state::NotebookState& notebook);
// The answer of a turn-on or recovery the relay refused because the account
// already has its `limit` of devices: outcome "deviceLimit", a fresh status.
nlohmann::ordered_json at_the_limit(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth,
                                    std::optional<std::uint32_t> limit);

// "sync_status".
quorvane_support::Result<void, std::string> register_status_command(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client
