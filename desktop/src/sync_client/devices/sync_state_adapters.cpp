/*
 * Binds the sync state to the callbacks and slots the device flows take, so those flows need not
 * take the sync state itself. The lambdas capture by reference and look things up when called, not
 * when the adapter is made.
 */
#include "sync_client/devices/sync_state_adapters.hpp"

#include <utility>

#include "sync_client/hub/status.hpp"

namespace quorvane::sync_client {

AccountKeyRead account_key_read(SyncState& sync, auth::AuthState& auth) {
    return [&sync, &auth](const auth::AccountId& account) -> std::optional<auth::AccountKey> {
        auto key = sync.keys().account_key_of(auth, account);
        // The keychain's error is dropped here; the roster then hides the names instead of
        // failing.
        if (!key) return std::nullopt;
        return std::move(*key);
    };
}

ForgetSync forget_sync(SyncState& sync, DevicePassSlot& passes) {
    return ForgetSync{&passes, [&sync]() { sync.start_if_stopped_on_the_limit(); }};
}

KeysAgainSync keys_again_sync(SyncState& sync, auth::AuthState& auth, state::NotebookState& notebook) {
    KeysAgainSync seams;
    // Unlike the key read above, this passes the move's error on to the caller.
    seams.move_old_keys = [&sync, &auth](const auth::AccountId& account) { return sync.keys().move_old_keys(auth, account); };
    seams.status = [&sync, &auth, &notebook]() { return status_of(notebook, sync, auth); };
    // A status where keyUnreadable is missing or not a boolean counts as readable, so the lookup
    // cannot throw on an unexpected shape.
    seams.key_unreadable = [](const nlohmann::ordered_json& status) {
        const auto found = status.find("keyUnreadable");
        return found != status.end() && found->is_boolean() && found->get<bool>();
    };
    seams.nudge = [&sync]() { sync.nudge(); };
    return seams;
}

quorvane_support::Result<void, error::BridgeError> device_lock_over(SyncState& sync, auth::AuthState& auth,
                                                                    state::NotebookState& notebook,
                                                                    shell::SessionServices& services,
                                                                    const std::string& device, std::string_view act,
                                                                    std::optional<std::string> reason) {
    // One flag is taken before the prompt and watched to its end.
    const Flag cancel = sync.pairing().lock_prompt_cancel();
    return cut_off::device_lock_work(auth, sync.launch_memory().device_passes(), notebook, services,
                                     *cancel, device, act, std::move(reason));
}

}  // namespace quorvane::sync_client
