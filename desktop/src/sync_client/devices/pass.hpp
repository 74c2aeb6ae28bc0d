// The device pass: removing a device from the account or cutting one off is
// allowed only right after the owner confirmed with the device lock. A
// confirmation grants one pass for one device, one action and one session;
// the removal or cut-off spends it, whatever follows.
//
//   cut_off::ask_lock(auth, passes, notebook, id, DeviceAct::Remove, gate, cancel)   // the prompt
//   cut_off::spend_pass(auth, passes, id, DeviceAct::Remove)                         // then the work
//
// The pass and its slot (DevicePass, DevicePassSlot) are the launch
// memory's (launch_memory.hpp); tests hold a slot of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "sync_client/devices/lock.hpp"
#include "sync_client/hub/launch_memory.hpp"

namespace quorvane::state {
class NotebookState;
}
namespace quorvane::shell {
class SessionServices;
}

namespace quorvane::sync_client {

// "remove" and "cutOff", compared exactly; any other text fails
// InvalidArgument with subject "device act" and the text as its detail.
quorvane_support::Result<DeviceAct, error::BridgeError> device_act(std::string_view word);

namespace cut_off {

// Drops any pass held, then confirms with the device lock (for removing a
// device) and grants a pass for {device, the session epoch, act}. Fails
// Lock "cancelled" for this device's own id or when the session changed
// during the confirmation (a different account, a sign-out and sign-in),
// SyncGated "sign in to sync" without a signed-in account; the lock's own
// refusals pass unchanged. The prompt runs with no lock of the pass held;
// `cancel` is the sync state's device-lock prompt flag.
quorvane_support::Result<void, error::BridgeError> ask_lock(auth::AuthState& auth, DevicePassSlot& passes,
                                                            state::NotebookState& notebook,
                                                            const std::string& device, DeviceAct act,
                                                            LockGate& gate, const std::atomic<bool>& cancel);

// The work of "sync_device_lock" {id, act, reason}: `act` must be exactly
// "remove" or "cutOff" (else InvalidArgument "device act", before any
// prompt); then ask_lock through the desktop's owner check with the page's
// reason.
quorvane_support::Result<void, error::BridgeError> device_lock_work(auth::AuthState& auth, DevicePassSlot& passes,
                                                                    state::NotebookState& notebook,
                                                                    shell::SessionServices& services,
                                                                    const std::atomic<bool>& cancel,
                                                                    const std::string& device, std::string_view act,
                                                                    std::optional<std::string> reason);

// Takes the pass out (none is left behind) and succeeds only when it was
// granted in this session for exactly this device and this act; else Lock
// "cancelled".
quorvane_support::Result<void, error::BridgeError> spend_pass(auth::AuthState& auth, DevicePassSlot& passes,
                                                              const std::string& device, DeviceAct act);

}  // namespace cut_off

}  // namespace quorvane::sync_client
