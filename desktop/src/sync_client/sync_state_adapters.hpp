// The sync state behind the device flows' narrow parameters: its pass slot
// as the device pass's holder, its device-lock prompt flag, its account key
// and the drive loop's restart and wake. Each adapter holds references only:
// the states it was made from must outlive it.
//
//   SyncPassHolder passes(*sync);
//   forget_device(*auth, *notebook, relay, forget_sync(*sync, passes), id);
//   device_lock_over(*sync, *auth, *notebook, services, id, act, reason);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync_client/devices/pass.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/keys_again.hpp"
#include "sync_client/sync_state.hpp"

namespace quorvane::sync_client {

// "remove" or "cutOff", as device_act reads it back.
std::string_view device_act_word(DeviceAct act);

// The sync state's one pass slot. The act is kept there as its word; a kept
// pass whose word is neither act is taken out and answers none.
class SyncPassHolder final : public cut_off::PassHolder {
public:
    explicit SyncPassHolder(SyncState& sync) : sync_(&sync) {}
    void keep(cut_off::DevicePass pass) override;
    std::optional<cut_off::DevicePass> take() override;
    void drop() override;

private:
    SyncState* sync_;
};

// The account key as the sync state holds or reads it; a keychain failure
// answers none.
AccountKeyRead account_key_read(SyncState& sync, auth::AuthState& auth);

// Removing's needs: `passes` (normally a SyncPassHolder of the same state)
// and the drive loop's restart after it halted on the device limit.
ForgetSync forget_sync(SyncState& sync, cut_off::PassHolder& passes);

// Reading keys again over the sync state: its once-per-launch move of the
// older key items, the page's status and its keyUnreadable, its nudge.
KeysAgainSync keys_again_sync(SyncState& sync, auth::AuthState& auth, state::NotebookState& notebook);

// The device lock's command work over the sync state: the pass goes into
// its slot, and the prompt ends cancelled once the session changes (the
// prompt flag is taken at the start and held throughout).
quorvane_support::Result<void, error::BridgeError> device_lock_over(SyncState& sync, auth::AuthState& auth,
                                                                    state::NotebookState& notebook,
                                                                    shell::SessionServices& services,
                                                                    const std::string& device, std::string_view act,
                                                                    std::optional<std::string> reason);

}  // namespace quorvane::sync_client
