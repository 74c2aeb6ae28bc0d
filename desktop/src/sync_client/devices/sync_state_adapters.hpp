// The sync state behind the device flows' narrow parameters: its device-lock prompt flag, its account key
// and the drive loop's restart and wake. Each adapter holds references only:
// the states it was made from must outlive it.
//
//   forget_device(*auth, *notebook, relay, forget_sync(*sync, sync->launch_memory().device_passes()), id);
//   device_lock_over(*sync, *auth, *notebook, services, id, act, reason);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync_client/devices/pass.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/hub/keys_again.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

// The account key as the sync state holds or reads it; a keychain failure
// answers none.
AccountKeyRead account_key_read(SyncState& sync, auth::AuthState& auth);

// Removing's needs: `passes` (normally the same state's launch memory slot)
// and the drive loop's restart after it halted on the device limit.
ForgetSync forget_sync(SyncState& sync, DevicePassSlot& passes);

// Reading keys again over the sync state: its once-per-launch move of the
// older key items, the page's status and its keyUnreadable, its nudge.
KeysAgainSync keys_again_sync(SyncState& sync, auth::AuthState& auth, state::NotebookState& notebook);

// The device lock's command work over the sync state: the pass goes into
// its launch memory's slot, and the prompt ends cancelled once the session changes (the
// prompt flag is taken at the start and held throughout).
quorvane_support::Result<void, error::BridgeError> device_lock_over(SyncState& sync, auth::AuthState& auth,
                                                                    state::NotebookState& notebook,
                                                                    shell::SessionServices& services,
                                                                    const std::string& device, std::string_view act,
                                                                    std::optional<std::string> reason);

}  // namespace quorvane::sync_client
