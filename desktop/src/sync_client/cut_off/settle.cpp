// The settling of owed cut-offs on the device that was cut off.

#include "auth/auth_state.hpp"
#include "diag/log.hpp"
#include "dispatch/invocation.hpp"
#include "quorvane_support/faults.hpp"
#include "settings_sync/bridge.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync/forgets.hpp"
#include "sync_client/hub/app_thread.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/deleting/forget_here.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::cut_off {

namespace {

// The first call comes before the walk, so an exception let out of here would skip the settling
// itself.
void tell(dispatch::EventSink& events) {
    try {
        events.emit("sync:cut-off", dispatch::EventTarget::all(), nlohmann::json(nullptr));
    } catch (...) {
        // The windows learn on the next settle.
    }
}

}  // namespace

Settled settle_owed(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    // Held in a named variable until the return, so the gate covers the whole walk and not one
    // entry.
    auto forget_lock = sync.launch_memory().hold_forget_gate();
    Settled settled;
    // A copy, because settle_cut_offs changes the journal's list while the loop runs.
    const std::vector<std::string> owed = auth.owed().read().cut_off_forgets;
    for (const std::string& entry : owed) {
        const auto account = quorvane_sync::AccountId::parse(entry);
        // Text that doesn't parse could never be forgotten and would come back at every session
        // change, so it is dropped. If that journal write fails, the entry simply stays for the
        // next walk.
        if (!account) {
            (void)settle_cut_offs(auth.owed(), entry);
            continue;
        }
        const auto here = deleting::forget_here(three, *account, true);
        // Each continue moves on to the next entry of the loop; the break for Done leaves only the
        // switch and reaches the lines below.
        switch (here.word) {
            case deleting::ForgetHere::Word::Later: continue;
            case deleting::ForgetHere::Word::Skipped: (void)settle_cut_offs(auth.owed(), entry); continue;
            case deleting::ForgetHere::Word::Done: break;
        }
        // Noted before the keys are looked at: data may be gone while the keys stay, and then the
        // caller still has to clean up although the entry remains.
        settled.forgotten = settled.forgotten || here.forgotten;
        if (here.keys_gone) {
            (void)quorvane_support::faults::point("cut_off.forgotten");
            (void)settle_cut_offs(auth.owed(), entry);
        }
    }
    return settled;
}

void settle_on_a_thread(dispatch::StateRegistry& registry, dispatch::EventSink& events) {
    tell(events);
    auto three = states(registry);
    if (three) {
        // Stopped before the walk, so that a running move isn't still at work on data being
        // forgotten.
        three->sync->moves().stop_running();
        const Settled settled = settle_owed(*three);
        if (settled.forgotten) {
            settings_sync::forget_sync_state({registry, events});
            sync::forget_compaction_marks(three->notebook->path());
        }
    }
    tell(events);
}

void session_changed(shell::AppHandle& app) {
    auto auth = app.states().get<auth::AuthState>();
    if (!auth) return;
    // Only decides whether a thread is worth starting; settle_owed reads the list again, so
    // entries added in between are included.
    if (auth->owed().read().cut_off_forgets.empty()) return;
    // Owed cut-offs not settled stay in the journal for the next session change.
    on_an_app_thread(app, [](shell::AppHandle& handle) { settle_on_a_thread(handle.states(), handle.events()); },
                     "cut_off_not_settled_yet");
}

}  // namespace quorvane::sync_client::cut_off
