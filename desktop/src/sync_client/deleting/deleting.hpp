// Deleting the account's data: the question the page asks before it
// deletes ("delete_question"), the deletion itself ("account_delete"),
// forgetting a damaged backup's account on this device without asking the
// service ("sync_damaged_forget"), and the launch wiring that finishes a
// deletion cut short. Every note stays: the account's binding, sync tables
// and keys go (forget_confirmed.hpp).
//
// Each step is written to the owed-work journal before or after it runs, so
// the next launch finishes what a crash cut short: the recordings that
// waited at the press, then the deletion's state ("asking", "confirmed",
// "recordingsGone" or "said"), cleared once the account is forgotten.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/deleting/forget_confirmed.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::sync_client::deleting {

// Whether deleting the account also deletes this notebook's backup: false
// with nobody signed in; a notebook that never backed up only when the
// keychain holds a readable key of the signed-in account.
bool deletes_backup(const States& three);

// "account_delete" over the registered states: the recordings waiting now
// are written down, the service deletes the account, then it is forgotten
// here. Answers the account state's status, or the first failure (nothing
// is forgotten and no recording removed before the service confirmed).
quorvane_support::Result<nlohmann::ordered_json, error::BridgeError> account_delete(dispatch::StateRegistry& states);

// "done", "failed" or "refused". `forget` is the forget step (forget_and_tell
// in the program).
std::string_view damaged_forget_with(const States& three, std::uint64_t page_epoch,
                                     const std::function<void()>& forget);

// At launch: a deletion the journal records as confirmed, its recordings
// gone, or said, is finished on a thread of its own; and each later
// confirmation the account state learns of starts that thread again.
void wire(shell::AppHandle& app);

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quorvane::sync_client::deleting
