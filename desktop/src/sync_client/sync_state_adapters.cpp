/*
 * Fits one SyncState to the narrow parameters of the device and key flows, through a pass holder
 * and small callables. A device pass goes into launch memory with its act turned into a word, and
 * is turned back when taken. The callables do their lookups when invoked, not when they are built.
 */
#include "sync_client/sync_state_adapters.hpp"

#include <utility>

#include "sync_client/status.hpp"

namespace quorvane::sync_client {

// These words must stay ones that device_act accepts, or take() would discard the pass it has just
// removed.
std::string_view device_act_word(DeviceAct act) { return act == DeviceAct::CutOff ? "cutOff" : "remove"; }

void SyncPassHolder::keep(cut_off::DevicePass pass) {
    // The unqualified DevicePass is launch memory's own type, whose act is a string, unlike
    // cut_off::DevicePass.
    sync_->launch_memory().keep_device_pass(DevicePass{std::move(pass.device), pass.epoch, std::string(device_act_word(pass.act))});
}

std::optional<cut_off::DevicePass> SyncPassHolder::take() {
    auto kept = sync_->launch_memory().take_device_pass();
    if (!kept) return std::nullopt;
    auto act = device_act(kept->act);
    if (!act) return std::nullopt;
    return cut_off::DevicePass{std::move(kept->id), kept->epoch, *act};
}

void SyncPassHolder::drop() { sync_->launch_memory().drop_device_pass(); }

AccountKeyRead account_key_read(SyncState& sync, auth::AuthState& auth) {
    return [&sync, &auth](const auth::AccountId& account) -> std::optional<auth::AccountKey> {
        auto key = sync.keys().account_key_of(auth, account);
        if (!key) return std::nullopt;
        return std::move(*key);
    };
}

ForgetSync forget_sync(SyncState& sync, cut_off::PassHolder& passes) {
    return ForgetSync{&passes, [&sync]() { sync.start_if_stopped_on_the_limit(); }};
}

KeysAgainSync keys_again_sync(SyncState& sync, auth::AuthState& auth, state::NotebookState& notebook) {
    KeysAgainSync seams;
    seams.move_old_keys = [&sync, &auth](const auth::AccountId& account) { return sync.keys().move_old_keys(auth, account); };
    // Built anew at each call, so a status asked for after the keys were moved reflects that move.
    seams.status = [&sync, &auth, &notebook]() { return status_of(notebook, sync, auth); };
    // A missing or non-boolean field counts as false; the type is checked first because
    // get<bool>() throws on other types.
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
    const Flag cancel = sync.pairing().lock_prompt_cancel();
    // The holder lasts only for this call, but the pass it keeps lies in launch memory and
    // outlives it.
    SyncPassHolder passes(sync);
    return cut_off::device_lock_work(auth, passes, notebook, services, *cancel, device, act, std::move(reason));
}

}  // namespace quorvane::sync_client
