/*
 * Sends the request that cuts another device off, and takes settled entries out of the owed
 * journal. cut_off_device_with makes its local checks, spends the pass, and only then hands the
 * request and the lender to acted_on_device.
 */
#include "sync_client/cut_off/cut_off.hpp"

#include <algorithm>

#include "auth/auth_state.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::cut_off {

quorvane_support::Result<void, error::BridgeError> SessionCutting::lend(
    const std::function<void(const relay::DeviceCutting&)>& work) const {
    auto client = relay::client_with_margin(*auth_, api_base_, 0);
    if (!client) return quorvane_support::fail(client.error());
    // The client is a local of this call, so work must not keep the reference after it returns.
    work(*client);
    return {};
}

quorvane_support::Result<SyncForgetDto, error::BridgeError> cut_off_device_with(auth::AuthState& auth,
                                                                                state::NotebookState& notebook,
                                                                                const CuttingLender& relay,
                                                                                const ForgetSync& sync,
                                                                                const std::string& id) {
    // This check and the sign-in check come before spend_pass, so neither answer costs the pass.
    // Once it is spent, a relay failure doesn't bring it back.
    if (this_device(notebook) == id) return SyncForgetDto{false, std::string("other")};
    if (!account_id(auth)) return quorvane_support::fail(error::BridgeError::sync_gated("sign in to sync"));
    if (auto spent = spend_pass(auth, *sync.passes, id, DeviceAct::CutOff); !spent)
        return quorvane_support::fail(spent.error());

    return acted_on_device(relay, sync, [&](const relay::DeviceCutting& client) -> wire::RelayResult<bool> {
        if (auto cut = client.cut_off(wire::RelayDeviceId{id}); !cut) return quorvane_support::fail(cut.error());
        return true;
    });
}

auth::AuthResult<void> settle_cut_offs(auth::Owed& owed, const std::string& account) {
    // Erases by value: an account listed twice goes in a single update.
    return owed.update([&](auth::OwedParts& p) { std::erase(p.cut_off_forgets, account); });
}

}  // namespace quorvane::sync_client::cut_off
