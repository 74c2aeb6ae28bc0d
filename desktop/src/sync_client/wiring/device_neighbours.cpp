/*
 * Forwards three overridden neighbour calls to the device flows' free functions, passing the
 * account's keychain and text form where those need them.
 */
#include "sync_client/wiring/device_neighbours.hpp"

#include "auth/auth_state.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/hub/keys_again.hpp"
#include "sync_client/devices/retired.hpp"

namespace quorvane::sync_client {

quorvane_support::Result<std::optional<quorvane_sync::AccountKey>, error::BridgeError> DeviceNeighbours::read_slot_key(
    auth::AuthState& auth, const quorvane_sync::AccountId& account) {
    // The namespace must be spelled out: inside the class the bare name finds this method, which
    // would then call itself without end.
    return sync_client::read_slot_key(auth, account);
}

void DeviceNeighbours::remove_left_rows(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                                        const quorvane_sync::AccountId& account,
                                        const std::optional<std::string>& device) {
    sync_client::remove_left_rows(relay, auth.keychain(), account.text(), device);
}

void DeviceNeighbours::prove_old_names(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                                       const quorvane_sync::AccountId& account) {
    // The locked pointer lives for this whole statement, so the notebook cannot go away during the
    // call.
    if (auto notebook = notebook_.lock()) sync_client::prove_old_names(relay, auth.keychain(), *notebook, account.text());
}

}  // namespace quorvane::sync_client
