/*
 * Lends a landing its relay client, marks a flow as running for the drive loop, and binds the
 * turn-on functions to one notebook, account and relay address as the steps finishing calls back.
 * `land_with` joins the relays and those steps and hands them to `finish_enrolment_with`, whose
 * result it returns unchanged.
 */
#include "sync_client/turning_on/landing.hpp"

#include <utility>

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/turning_on/turn_on.hpp"

namespace quorvane::sync_client {

using error::BridgeError;
using quorvane_support::fail;
using quorvane_sync::AccountId;
using quorvane_sync::DeviceId;

quorvane_support::Result<void, BridgeError> LandingRelay::lend(
    const std::function<void(const quorvane_sync::relay::SyncRelay&)>& work) const {
    auto client = relay::client_with_margin(*auth_, api_base_, 300'000);
    if (!client) return fail(client.error());
    // The client lives only for this call, so `work` must not keep the reference. A client that
    // can't be made returns its error above and `work` never runs.
    relay::RelayHttp quick = std::move(*client).without_retries();
    work(quick);
    return {};
}

UnderWay::UnderWay(SyncState& sync) : sync_(sync) { sync_.drive_memory().begin_flow(); }

// The count drops before the nudge, so a loop woken by it no longer finds this flow counted.
UnderWay::~UnderWay() {
    sync_.drive_memory().end_flow();
    sync_.nudge();
}

// The account and address are copied into the steps, while the notebook and auth state are held by
// reference.
FinishSteps landing_steps(const States& three, const AccountId& account, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    state::NotebookState& notebook = *three.notebook;
    FinishSteps steps;
    steps.grant_stands = [&notebook] { return turn_on::grant_stands(notebook); };
    steps.joining_device = [&notebook, account]() -> quorvane_support::Result<DeviceId, DriveFailure> {
        auto device = turn_on::joining_device(notebook, account);
        if (!device) return fail(local(device.error()));
        return std::move(*device);
    };
    steps.off_the_retired_id = [&auth, &notebook, account,
                                api_base]() -> quorvane_support::Result<DeviceId, DriveFailure> {
        // Looked up when the step runs, so the move starts from the id presented at that moment.
        auto current = turn_on::joining_device(notebook, account);
        if (!current) return fail(local(current.error()));
        // Holds a failure until the lent work overwrites it; a failed lend is answered with its
        // own error instead.
        quorvane_support::Result<DeviceId, DriveFailure> moved = fail(local(BridgeError::sync(kNewIdRefused)));
        auto lent = SessionRelay(auth, api_base).lend([&](const quorvane_sync::relay::SyncRelay& relay) {
            moved = turn_on::off_the_retired_id(auth, notebook, account, relay, *current);
        });
        if (!lent) return fail(client_failure(lent.error()));
        return moved;
    };
    steps.checked_pass = [three, api_base] { return drive_checked(three, api_base); };
    return steps;
}

quorvane_support::Result<void, DriveFailure> land_with(const States& three, const EntryTicket& ticket,
                                                       const AccountId& account, const std::string& api_base,
                                                       std::optional<state::JoinHold> mint_hold) {
    auth::AuthState& auth = *three.auth;
    // Both relays are temporaries that last until finishing returns.
    return finish_enrolment_with(three, ticket, SessionRelay(auth, api_base), LandingRelay(auth, api_base),
                                 std::move(mint_hold), landing_steps(three, account, api_base));
}

}  // namespace quorvane::sync_client
