/*
 * Turns focus of the main window into an early drive pass. Arming the put-back and the notices
 * comes first and depends only on the sync state being there. The idle check then runs under the
 * wake mutex, and the check for something to drive goes to `blocking`, which reports back through
 * end_focus_nudge.
 */
#include "sync_client/wiring/announce.hpp"

#include <chrono>
#include <memory>

#include "offload/runtime.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {

constexpr std::chrono::seconds kNearPass{60};

}  // namespace

void on_focus_event(const dispatch::StateRegistry& states, std::string_view label, const shell::WindowEvent& event,
                    const RunBlocking& blocking) {
    if (label != "main" || event.kind != shell::WindowEvent::Kind::Focus || !event.focused) return;
    std::shared_ptr<SyncState> sync = states.get<SyncState>();
    if (!sync) return;
    sync->drive_memory().arm_put_back();
    sync->notices().set_due();

    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t noted = 0;
    {
        Held wake(Rank::Wake);
        std::lock_guard lock(sync->wake_mutex());
        const auto now = std::chrono::steady_clock::now();
        bool idle = sync->drive_memory().idle_on_marks();
        if (idle) {
            Held marks(Rank::LiveMarks);
            idle = sync->live()->idle_wait_ends(now) <= now + kNearPass;
        }
        if (!idle) return;
        // Read under the same wake lock as the idle check, so the count belongs to the idle state
        // just seen. It travels with the job to end_focus_nudge.
        noted = sync->drive_memory().passes_ended();
    }
    // Asked before focus_nudge_due, so a halted runtime or a flow under way returns without
    // consulting the limit on nudges.
    if (sync->runtime().halted || sync->drive_memory().flows_under_way() != 0) return;
    if (!sync->launch_memory().focus_nudge_due(t0)) return;

    std::weak_ptr<state::NotebookState> notebook = states.get<state::NotebookState>();
    std::weak_ptr<auth::AuthState> auth = states.get<auth::AuthState>();
    // The notebook and account are captured weakly, so a waiting job keeps neither alive; if
    // either is gone, `wanted` is false and end_focus_nudge still runs.
    blocking([sync, notebook, auth, noted] {
        auto held_notebook = notebook.lock();
        auto held_auth = auth.lock();
        const bool wanted = held_notebook && held_auth && !nothing_to_drive(States{held_notebook, sync, held_auth});
        sync->end_focus_nudge(noted, wanted);
    });
}

void on_window_event(shell::AppHandle& app, std::string_view label, const shell::WindowEvent& event) {
    on_focus_event(app.states(), label, event, offload::run_on_blocking_pool);
}

}  // namespace quorvane::sync_client
