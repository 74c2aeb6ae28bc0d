/*
 * Runs the launch repairs one after another over the registered state. The emptying and the
 * account move share one host, and steps that need a missing state are passed over while the later
 * ones still run.
 */
#include "app/launch_repairs.hpp"

#include "auth/auth_state.hpp"
#include "emptied/halves.hpp"
#include "emptied/launch.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync/marker_io.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/deleting/deleting.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/moves/launch_settle.hpp"
#include "sync_client/recovery/clipboard.hpp"

namespace quorvane::app {

void settle_moves_at_launch(emptied::Host& host) {
    auto account = host.states.get<auth::AuthState>();
    auto notebook = host.states.get<state::NotebookState>();
    if (!account || !notebook) return;
    emptied::tell_watch(host.states, "moves::settle_at_launch");
    // The callback borrows `host`, a local of `repair_everything_at_launch`, so it must not be
    // kept past that function's return.
    sync_client::moves::settle_at_launch(*account, *notebook, [&host] { emptied::host_half_at_launch(host, false); });
}

void repair_everything_at_launch(shell::AppHandle& app) {
    emptied::Host host{app.states(), app.events(), {}};
    emptied::repair_at_launch(host);
    settle_moves_at_launch(host);
    // With no open notebook these two steps are skipped, as both work from it; the deletion and
    // cut-off steps below run either way.
    if (auto notebook = app.states().get<state::NotebookState>()) {
        sync_client::join_path::repair_at_launch(*notebook);
        sync_client::code_clipboard::clear_at_launch(
            app.platform().board(), sync::marker::beside(notebook->path(), sync_client::code_clipboard::kMarker));
    }
    sync_client::deleting::wire(app);
    sync_client::cut_off::session_changed(app);
}

}  // namespace quorvane::app
