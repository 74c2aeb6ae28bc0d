/*
 * Answers the settings page's device commands by joining the registered states to the device
 * flows. The commands that list, lock, forget or cut off read their arguments first, then do the
 * work inside offload::off_thread, where `fetched` supplies the notebook, sync and account states.
 * The lock, forget, cut-off and drop commands meet in the sync state's launch memory or the state
 * itself, so they need the same SyncState. Dropping a pass and taking the notice look up one state
 * each and run directly.
 */
#include "sync_client/wiring/device_commands.hpp"

#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/devices/sync_state_adapters.hpp"

namespace quorvane::sync_client::devices_commands {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using quorvane_support::fail;
using Json = nlohmann::ordered_json;

// Any failed lookup becomes the same panicked error, so the lookup's own error does not reach the
// caller. On success the states are moved out, and they stay held by the caller's local value
// while its flow runs.
BridgeResult<States> fetched(Invocation& call) {
    auto found = states(call.states());
    if (!found) return fail(BridgeError::panicked());
    return std::move(*found);
}

Answer devices_command(Invocation& call) {
    // The body may capture `call` by reference because its result is needed here before the
    // command can answer, so this frame is still alive while it runs. A failure inside it leaves
    // the command through QV_TRY.
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = QV_TRY(fetched(call));
        SessionRelay relay(*three.auth, three.auth->api().base());
        return to_json(devices(*three.auth, *three.notebook, relay, account_key_read(*three.sync, *three.auth)));
    }));
    return Answer::value(answer);
}

Answer device_lock_command(Invocation& call) {
    const auto id = QV_TRY(call.arg<std::string>("id"));
    const auto act = QV_TRY(call.arg<std::string>("act"));
    // An absent reason is no error, unlike an absent id or act, which ends the command before any
    // work is handed to another thread.
    const auto reason = QV_TRY(call.optional_arg<std::string>("reason"));
    QV_TRY_VOID(offload::off_thread([&]() -> BridgeResult<void> {
        auto three = QV_TRY(fetched(call));
        auto app = call.states().get<shell::AppHandle>();
        // A missing application handle gets the same error as missing states; past this point app
        // can be dereferenced for the session services.
        if (!app) return fail(BridgeError::panicked());
        return device_lock_over(*three.sync, *three.auth, *three.notebook, app->platform().session_services(), id,
                                act, reason);
    }));
    return Answer::value(nullptr);
}

Answer forget_device_command(Invocation& call) {
    const auto id = QV_TRY(call.arg<std::string>("id"));
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = QV_TRY(fetched(call));
        SessionRelay relay(*three.auth, three.auth->api().base());
        // A reference into the sync state's launch memory, valid while `three` holds that state.
        // It is the slot that device_pass_drop_command empties and that the cut-off command also
        // uses.
        DevicePassSlot& passes = three.sync->launch_memory().device_passes();
        auto forgot = QV_TRY(forget_device(*three.auth, *three.notebook, relay, forget_sync(*three.sync, passes), id));
        return to_json(forgot);
    }));
    return Answer::value(answer);
}

Answer cut_off_device_command(Invocation& call) {
    const auto id = QV_TRY(call.arg<std::string>("id"));
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = QV_TRY(fetched(call));
        // Built from the same account and base address as the SessionRelay of the forget command;
        // the pass slot and forget_sync are shared with that command too.
        cut_off::SessionCutting relay(*three.auth, three.auth->api().base());
        DevicePassSlot& passes = three.sync->launch_memory().device_passes();
        auto cut = QV_TRY(
            cut_off::cut_off_device_with(*three.auth, *three.notebook, relay, forget_sync(*three.sync, passes), id));
        return to_json(cut);
    }));
    return Answer::value(answer);
}

// Without the sync state (the notebook did not open) no pass can be held.
Answer device_pass_drop_command(Invocation& call) {
    if (auto sync = call.states().get<SyncState>()) sync->launch_memory().device_passes().drop();
    return Answer::value(nullptr);
}

// Without the account state no notice can be pending: false. A journal
// that cannot be written keeps the notice for a later call, and answers
// false now.
Answer cut_off_notice_take_command(Invocation& call) {
    auto auth = call.states().get<auth::AuthState>();
    if (!auth) return Answer::value(false);
    auto taken = auth->take_cut_off_notice();
    // A failed take and a successful take of false both answer false; only a successful take of
    // true answers true.
    return Answer::value(taken && *taken);
}

}  // namespace

// The first registration that fails returns its error at once, leaving the names after it
// unregistered. The last call's result is the function's own.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("sync_devices", devices_command));
    QV_TRY_VOID(dispatcher.register_command("sync_device_lock", device_lock_command));
    QV_TRY_VOID(dispatcher.register_command("sync_forget_device", forget_device_command));
    QV_TRY_VOID(dispatcher.register_command("sync_cut_off_device", cut_off_device_command));
    QV_TRY_VOID(dispatcher.register_command("sync_device_pass_drop", device_pass_drop_command));
    return dispatcher.register_command("sync_cut_off_notice_take", cut_off_notice_take_command);
}

}  // namespace quorvane::sync_client::devices_commands
