// What a sync identity this notebook gave up leaves behind: its key slots
// in the keychain and, when it had registered, its device row at the relay.
// The flows that retire an identity record it in the owed-work journal
// first; these operations carry it into the keychain and take the left rows
// off the relay later, when the relay can be reached.
#pragma once

#include <optional>
#include <string>

#include "auth/auth_state.hpp"
#include "quorvane_sync/relay.hpp"
#include "sync_client/relay/step_relay.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

// Files the journal's retired identity (of `only_account` when given) in
// the keychain and then clears it from the journal, only if the journal
// still holds exactly that record: one written meanwhile stays. Nothing is
// filed while the keys' deletion is owed. A record whose ids do not parse
// is cleared without being filed. Fails with the keychain's error (the
// record stays) or the journal write's.
quorvane_support::Result<void, error::BridgeError> file_retired(auth::AuthState& auth,
                                                                const std::optional<std::string>& only_account);
// The same over the journal and the key store themselves. Between filing
// and clearing it passes the crash point "retired.filed": a run stopped
// anywhere leaves the record, and the next run files it again (the filing
// holds each row once) and clears it.
quorvane_support::Result<void, error::BridgeError> file_retired(auth::Owed& owed, auth::SecretStore& slots,
                                                                const std::optional<std::string>& only_account);

// Takes the account's left rows off the relay, in stored order, dropping
// each from the keychain's list once the relay removed it; `keep` (this
// device's current row) is dropped from the list without asking the relay.
// The first Transport error stops the walk; another refusal leaves that row
// listed and goes on. Never fails.
void remove_left_rows(const quorvane_sync::relay::SyncRelay& relay, auth::SecretStore& slots,
                      const std::string& account, const std::optional<std::string>& keep);

// remove_left_rows for the signed-in account when it is `account`, keeping
// this device's relay row.
void taking_off_left_rows(auth::AuthState& auth, const std::string& account, state::NotebookState& notebook,
                          const quorvane_sync::relay::SyncRelay& relay);

// Whether a joining device would overflow the account's device list. False
// at once, without asking the relay, when this notebook has a sync engine;
// otherwise the account's left rows are taken off first (through a quick
// client of the session) and then the room check answers. A failed room
// check answers false.
bool full_for_a_joiner(auth::AuthState& auth, state::NotebookState& notebook, const std::string& account,
                       const quorvane_sync::relay::SyncRelay& relay, const relay::StepRelay& steps);

// Removes the keychain's older item names of the device and account keys
// once the per-account keys are proven: they open the account's keyset at
// the relay for this device and yield the same account key. Every other
// outcome stops silently.
void prove_old_names(const quorvane_sync::relay::SyncRelay& relay, auth::SecretStore& slots,
                     state::NotebookState& notebook, const std::string& account);

// The turn-on's refusal while this device signs out or is emptied.
error::BridgeError leaving();

}  // namespace quorvane::sync_client
