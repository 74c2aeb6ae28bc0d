/*
 * Answers the update commands by acting on the shared `Updates` state. Checking and installing go
 * through `offload::off_thread`. A check reports its outcome, failures included, through the phase
 * in the answered status, while settings that cannot be saved and a failed install come back as
 * errors.
 */
#include "updates/commands.hpp"

#include "error/bridge_error.hpp"
#include "offload/off_thread.hpp"
#include "shell/windows/notebook_presence.hpp"
#include "shell/windows/quit.hpp"
#include "updates/check.hpp"
#include "updates/updates.hpp"

namespace quorvane::updates {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;

Answer status_answer(const Updates& updates) {
    return Answer::value(updates.status().to_json());
}

Answer update_status(Invocation& call) {
    auto updates = call.states().get<Updates>();
    if (!updates) return BridgeError::invalid("update", "not ready");
    return status_answer(*updates);
}

Answer update_set_prefs(Invocation& call) {
    // Both arguments are read before anything changes, so a bad one leaves the settings as they
    // were.
    auto auto_check = QV_TRY(call.arg<bool>("autoCheck"));
    auto popups = QV_TRY(call.arg<bool>("popups"));
    auto updates = call.states().get<Updates>();
    if (!updates) return BridgeError::invalid("update", "not ready");
    Prefs copy;
    Prefs before;
    {
        auto inner = updates->lock();
        before = inner->prefs;
        inner->prefs.auto_check = auto_check;
        inner->prefs.popups = popups;
        copy = inner->prefs;
    }
    // Saves a copy with the lock released, so a slow write does not hold up others who need the
    // state.
    if (auto saved = updates->save(copy); !saved) {
        // The switches go back to what the file holds; a check that ended
        // meanwhile keeps its own fields.
        auto inner = updates->lock();
        inner->prefs.auto_check = before.auto_check;
        inner->prefs.popups = before.popups;
        return BridgeError::storage("the update settings could not be saved: " + saved.error().message());
    }
    // Sent only after the save succeeded, so listeners never hear of switches that were rolled
    // back.
    call.events().emit("update:status", dispatch::EventTarget::all(), updates->status().to_json());
    return status_answer(*updates);
}

Answer update_check(Invocation& call) {
    auto updates = call.states().get<Updates>();
    auto app = call.states().get<shell::AppHandle>();
    if (!updates || !app) return BridgeError::invalid("update", "not ready");
    // A copy that cannot update itself answers with a failed phase, not with an error.
    if (!updates->may_update()) {
        updates->set_phase(Phase::failed(kDoesNotUpdateItself));
        return status_answer(*updates);
    }
    QV_TRY_VOID(offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
        // Returns nothing and may first wait for a run already under way; the status read
        // afterwards tells how it went.
        check_and_fetch(*app, false);
        return {};
    }));
    return status_answer(*updates);
}

Answer update_restart(Invocation& call) {
    auto updates = call.states().get<Updates>();
    auto app = call.states().get<shell::AppHandle>();
    if (!updates || !app) return BridgeError::invalid("update", "not ready");
    // A repeated request during an install is answered as a success and starts no second one.
    if (updates->status().phase.kind == Phase::Kind::Installing) return nullptr;
    if (!updates->may_update() || !updates->ready_version())
        return BridgeError::invalid("update", kNothingWaiting);
    // While the notebook is not closed, the restart is handed to the quit path and nothing is
    // installed here.
    if (!shell::notebook_closed(call.states())) {
        shell::quit_to_update(*app);
        return nullptr;
    }
    // The quit is noted before the install starts, so a failed install has to take it back below.
    shell::note_quit_cause("update");
    shell::log_requested(0);
    auto installed = offload::off_thread([&]() -> quorvane_support::Result<void, BridgeError> {
        if (auto done = updates->install_for_restart(); !done)
            return quorvane_support::fail(BridgeError::invalid("update", done.error()));
        return {};
    });
    if (!installed) {
        shell::quit_taken_back();
        return std::move(installed).error();
    }
    // Reached only after the install succeeded, so a failure leaves the running program up with
    // the error as its answer.
    app->request_restart();
    return nullptr;
}

}  // namespace

// Stops at the first registration that fails and passes its error on; the commands after it are
// then not registered.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("update_status", update_status));
    QV_TRY_VOID(dispatcher.register_command("update_set_prefs", update_set_prefs));
    QV_TRY_VOID(dispatcher.register_command("update_check", update_check));
    return dispatcher.register_command("update_restart", update_restart);
}

}  // namespace quorvane::updates
