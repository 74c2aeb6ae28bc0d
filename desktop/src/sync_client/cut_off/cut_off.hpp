// Cutting another device off, and on the device that was cut off, settling
// what it owes: the relay marks the device cut off; that device learns it
// when it next renews its session (the account state then lists the
// account in the journal's "cutOffForgets") and, at its next session change
// or launch, forgets the account's synced data on itself.
#pragma once

#include <functional>
#include <string>

#include "auth/owed.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "sync_client/devices/pass.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::shell {
class AppHandle;
}

namespace quorvane::sync_client {
struct States;
}

namespace quorvane::sync_client::cut_off {

// Lends the relay's cut-off request to one task, or answers why its client
// could not be built.
class CuttingLender {
public:
    virtual ~CuttingLender() = default;
    virtual quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const relay::DeviceCutting&)>& work) const = 0;
};

// The signed-in session's client of the service at the set-up's base.
class SessionCutting final : public CuttingLender {
public:
    SessionCutting(auth::AuthState& auth, std::string api_base) : auth_(&auth), api_base_(std::move(api_base)) {}
    quorvane_support::Result<void, error::BridgeError> lend(
        const std::function<void(const relay::DeviceCutting&)>& work) const override;

private:
    auth::AuthState* auth_;
    std::string api_base_;
};

// This device's own id answers {removed: false, failure: "other"} and
// leaves the pass; nobody signed in fails SyncGated "sign in to sync"; no
// valid pass for this id and the cut-off fails Lock "cancelled" (the pass
// is spent either way). Relay trouble is a failure word in the answer.
quorvane_support::Result<SyncForgetDto, error::BridgeError> cut_off_device_with(auth::AuthState& auth,
                                                                                state::NotebookState& notebook,
                                                                                const CuttingLender& relay,
                                                                                const ForgetSync& sync,
                                                                                const std::string& id);

// Removes every owed entry equal to `account` from the journal, written
// whole before it is adopted.
auth::AuthResult<void> settle_cut_offs(auth::Owed& owed, const std::string& account);

// What the settling walk did.
struct Settled {
    bool forgotten = false;  // some account's data was forgotten here
};

// The walk of the owed cut-offs under the forget lock: an entry that is not
// an account id goes; each other is forgotten (as said) and goes once its
// keys are gone. Entries that answer "later", or whose keys stay, stay for
// the next session change.
Settled settle_owed(const States& three);

// On the settle thread: "sync:cut-off" to every window, the move under way
// stopped, the walk, then the settings-sync state and compaction marks
// forgotten when data was, and "sync:cut-off" again.
void settle_on_a_thread(dispatch::StateRegistry& states, dispatch::EventSink& events);

// At launch and at every sign-in and sign-out: with cut-offs owed, starts
// the settle thread; with none, does nothing at all.
void session_changed(shell::AppHandle& app);

}  // namespace quorvane::sync_client::cut_off
