/*
 * Answers three sync commands: one nudges the sync loop, one runs a cycle on demand, and one turns
 * sync on or off. The last two fetch the shared auth, sync and notebook states and work through
 * `off_thread`. A manual sync answers early when a flow is under way or nothing can be driven;
 * otherwise it drives one cycle and settles the result against a start count noted beforehand. The
 * status in each answer is read at the end, so it reflects what the command did.
 */
#include "sync_client/drive/commands.hpp"

#include <chrono>

#include "offload/off_thread.hpp"
#include "settings_sync/status.hpp"
#include "state/notebook_state.hpp"
#include "sync/drive_seam.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {

using dispatch::Answer;
using dispatch::Invocation;
using Json = nlohmann::ordered_json;
using quorvane_support::fail;

namespace {

Json sync_now_dto(Json status, const std::optional<std::string>& failure) {
    Json dto;
    dto["status"] = std::move(status);
    dto["failure"] = failure ? Json(*failure) : Json(nullptr);
    return dto;
}

// Missing states are an error here, unlike in the nudge, because these commands must report a
// status.
BridgeResult<States> fetched_states(Invocation& call) {
    auto found = states(call.states());
    if (!found) return fail(BridgeError::panicked());
    return std::move(*found);
}

Answer sync_nudge_command(Invocation& call) {
    // Without the sync states (the notebook did not open) there is nothing
    // to nudge, and the answer is the same.
    if (auto sync = call.states().get<sync::DriveSeam>()) sync->nudge();
    return Answer::value(nullptr);
}

Answer sync_now_command(Invocation& call) {
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = QV_TRY(fetched_states(call));
        return sync_now_answer(three, three.sync->api_base());
    }));
    return Answer::value(answer);
}

Answer sync_set_enabled_command(Invocation& call) {
    const bool enabled = QV_TRY(call.arg<bool>("enabled"));
    auto answer = QV_TRY(offload::off_thread([&]() -> BridgeResult<Json> {
        auto three = QV_TRY(fetched_states(call));
        // The result is held, not tried, so the status is announced even when the change failed.
        auto turned = set_enabled(three, enabled);
        // Whether settings sync is active follows whether sync is.
        settings_sync::announce_status({call.states(), call.events()});
        return turned;
    }));
    return Answer::value(answer);
}

}  // namespace

bool sync_now_has_nothing_to_do(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    if (nothing_to_drive(three)) return true;
    if (!sync.neighbours()->has_consent(notebook.path())) return true;
    // The account must be known before the last test, which asks whether this notebook syncs for
    // that account.
    auto account = account_id(auth);
    if (!account) return true;
    return !syncs_here(three, *account);
}

Json sync_now_answer(const States& three, const std::string& api_base) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // While a flow is under way the call changes nothing: it reports the status and starts no
    // cycle.
    if (sync.drive_memory().flows_under_way() != 0) return sync_now_dto(status_of(notebook, sync, auth), std::nullopt);
    auth.ask_for_keys_again(true);
    if (sync_now_has_nothing_to_do(three)) {
        Json status = status_of(notebook, sync, auth);
        // Of the reasons to stop here, an unreadable key is the one reported as a failure; the
        // others answer with a null failure.
        const bool unreadable = status["keyUnreadable"].get<bool>();
        return sync_now_dto(std::move(status), unreadable ? std::optional<std::string>("keyUnreadable") : std::nullopt);
    }
    sync.clear_halt();
    sync.nudge();
    // Noted before the cycle runs, so that settling can relate the outcome to the starts counted
    // up to this point.
    const std::uint64_t noted = sync.starts();
    // A refused admission is wrapped as a failed cycle, so it is judged and settled below like a
    // cycle that ran and failed.
    CycleResult result = drive_admitted(three)
                             ? drive_checked(three, api_base)
                             : CycleResult(fail(not_driven(BridgeError::sync(kNotJoined))));
    std::optional<std::string> failure;
    if (result) {
        // This call drives a single cycle; if more remains, the loop is nudged to go on.
        if (result->again) sync.nudge();
        sync.settle_landing(noted, Landing{result->health, result->storage_full});
    } else {
        // A page that would not open stops sync only as the loop's run says.
        const DriveFailure judged = sync.unopened().judge(std::move(result).error(), unopened_place(notebook),
                                                          std::chrono::steady_clock::now());
        // The caller hears of a failure when it was settled and its health is not "not driven";
        // otherwise the status speaks alone.
        if (sync.settle_failure(noted, judged) && judged.health != health::kNotDriven) failure = judged.health;
    }
    return sync_now_dto(status_of(notebook, sync, auth), failure);
}

BridgeResult<Json> set_enabled(const States& three, bool enabled) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    if (enabled) {
        if (!auth.stored()) return fail(BridgeError::sync_gated("sign in to sync"));
        return sync.neighbours()->enable_with(three, auth.session_epoch());
    }
    // The pause is stored first. If that fails, the command returns before live sync is told to
    // stop, so the two do not drift apart.
    QV_TRY_VOID(set_paused(notebook.path(), true));
    sync.live()->want(std::nullopt);
    Json dto;
    dto["status"] = status_of(notebook, sync, auth);
    dto["outcome"] = "paused";
    dto["recoveryCode"] = nullptr;
    dto["detail"] = nullptr;
    dto["failure"] = nullptr;
    dto["changed"] = false;
    dto["deviceLimit"] = nullptr;
    return dto;
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    // Registration stops at the first refusal and passes it on; commands registered before it are
    // not withdrawn here.
    if (auto r = dispatcher.register_command("sync_nudge", sync_nudge_command); !r) return r;
    if (auto r = dispatcher.register_command("sync_now", sync_now_command); !r) return r;
    return dispatcher.register_command("sync_set_enabled", sync_set_enabled_command);
}

}  // namespace quorvane::sync_client
