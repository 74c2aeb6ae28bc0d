/*
 * Forwards the launch steps to their counterparts in sync_client. Arguments pass through
 * unchanged, except that the clipboard step first derives a marker path from the notebook's own
 * path. The account-move step also leaves a note in the trail before it hands over.
 */
#include "moves/launch_steps.hpp"

#include "app_context/stand_in_trail.hpp"
#include "state/notebook_state.hpp"
#include "sync/marker_io.hpp"
#include "sync_client/recovery/clipboard.hpp"
#include "sync_client/cut_off/cut_off.hpp"
#include "sync_client/deleting/deleting.hpp"
#include "sync_client/join_path.hpp"
#include "sync_client/moves/launch_settle.hpp"

namespace quorvane {

void moves::settle_at_launch(auth::AuthState& account, state::NotebookState& notebook,
                             const std::function<void()>& finished) {
    // Noted before the hand-over, so the trail shows that this step was reached even if the call
    // below throws.
    app_context::stand_in_trail().note("moves::settle_at_launch");  // the launch order's record
    sync_client::moves::settle_at_launch(account, notebook, finished);
}

void join_path::repair_at_launch(state::NotebookState& notebook) {
    sync_client::join_path::repair_at_launch(notebook);
}

void sync::copied_code_at_launch(shell::Board& board, state::NotebookState& notebook) {
    sync_client::code_clipboard::clear_at_launch(
        board, sync::marker::beside(notebook.path(), sync_client::code_clipboard::kMarker));
}

void deleting::wire(shell::AppHandle& app) { sync_client::deleting::wire(app); }

void cut_off::session_changed(shell::AppHandle& app) { sync_client::cut_off::session_changed(app); }

}  // namespace quorvane
