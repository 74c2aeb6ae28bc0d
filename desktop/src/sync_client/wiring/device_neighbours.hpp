// The sync client's neighbours with the device flows' own calls in place of
// their least forms: the account key read with the rule for the older key
// items, the account's left rows taken off the relay (keeping this device's
// row) and the older key names removed once the keys are proven. Every
// other call keeps its least form. The notebook is held weakly: once it is
// gone, proving changes nothing.
//
//   sync->adopt_neighbours(std::make_shared<DeviceNeighbours>(notebook));
#pragma once

#include <memory>

#include "sync_client/hub/neighbours.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

class DeviceNeighbours : public Neighbours {
public:
    explicit DeviceNeighbours(std::weak_ptr<state::NotebookState> notebook) : notebook_(std::move(notebook)) {}

    quorvane_support::Result<std::optional<quorvane_sync::AccountKey>, error::BridgeError> read_slot_key(
        auth::AuthState& auth, const quorvane_sync::AccountId& account) override;
    void remove_left_rows(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                          const quorvane_sync::AccountId& account, const std::optional<std::string>& device) override;
    void prove_old_names(const quorvane_sync::relay::SyncRelay& relay, auth::AuthState& auth,
                         const quorvane_sync::AccountId& account) override;

private:
    std::weak_ptr<state::NotebookState> notebook_;
};

}  // namespace quorvane::sync_client
