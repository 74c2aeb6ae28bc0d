/*
 * Grants and spends the single pass that lets a device be removed or cut off. The page's word
 * becomes an act, the owner confirms through the lock, and the pass is kept with the device, the
 * act and the session epoch; spending it later compares all three with the request and the current
 * session.
 */
#include "sync_client/devices/pass.hpp"

#include "error/debug_text.hpp"
#include "sync_client/devices/this_row.hpp"
#include "sync_client/hub/keys_again.hpp"

namespace quorvane::sync_client {

namespace {

error::BridgeError cancelled() { return error::BridgeError::lock("cancelled"); }

}  // namespace

quorvane_support::Result<DeviceAct, error::BridgeError> device_act(std::string_view word) {
    if (word == "remove") return DeviceAct::Remove;
    if (word == "cutOff") return DeviceAct::CutOff;
    return quorvane_support::fail(error::BridgeError::invalid_argument("device act", error::debug_quoted(word)));
}

namespace cut_off {

quorvane_support::Result<void, error::BridgeError> ask_lock(auth::AuthState& auth, DevicePassSlot& passes,
                                                            state::NotebookState& notebook,
                                                            const std::string& device, DeviceAct act,
                                                            LockGate& gate, const std::atomic<bool>& cancel) {
    // The old pass goes before any check, so a refusal or a cancelled prompt below leaves none to
    // spend.
    passes.drop();
    if (this_relay_row(notebook) == device) return quorvane_support::fail(cancelled());
    const auto user = auth.user_id();
    const auto account = user ? AccountId::parse(*user) : std::nullopt;
    if (!account) return quorvane_support::fail(error::BridgeError::sync_gated("sign in to sync"));

    // The epoch is read before the prompt because the session can change while the person answers.
    // If it was 4 here and is 5 afterwards, the confirmation belongs to an earlier session and is
    // refused.
    const std::uint64_t epoch = auth.session_epoch();
    if (auto confirmed = gate.confirm(LockPurpose::RemoveDevice, cancel); !confirmed) return confirmed;
    if (auto held = still_held_by(auth, *account); !held) return held;
    if (auth.session_epoch() != epoch) return quorvane_support::fail(cancelled());
    // Keeps the epoch from before the prompt, so a session change just after the comparison above
    // still makes spend_pass refuse.
    passes.keep({device, epoch, act});
    return {};
}

quorvane_support::Result<void, error::BridgeError> device_lock_work(auth::AuthState& auth, DevicePassSlot& passes,
                                                                    state::NotebookState& notebook,
                                                                    shell::SessionServices& services,
                                                                    const std::atomic<bool>& cancel,
                                                                    const std::string& device, std::string_view act,
                                                                    std::optional<std::string> reason) {
    auto chosen = device_act(act);
    if (!chosen) return quorvane_support::fail(chosen.error());
    SystemLock lock(services);
    LockGate gate(lock, std::move(reason));
    return ask_lock(auth, passes, notebook, device, *chosen, gate, cancel);
}

quorvane_support::Result<void, error::BridgeError> spend_pass(auth::AuthState& auth, DevicePassSlot& passes,
                                                              const std::string& device, DeviceAct act) {
    // Taking the pass empties the slot before anything is compared, so a mismatch costs it too: a
    // pass for device "a" tried on "b" fails, and a second try on "a" then finds nothing.
    const auto pass = passes.take();
    if (!pass || pass->epoch != auth.session_epoch() || pass->device != device || pass->act != act)
        return quorvane_support::fail(cancelled());
    return {};
}

}  // namespace cut_off

}  // namespace quorvane::sync_client
