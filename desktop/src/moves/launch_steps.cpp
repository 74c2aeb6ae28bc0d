#include "moves/launch_steps.hpp"

#include "app_context/stand_in_trail.hpp"
#include "sync_client/join_path.hpp"
#include "sync_client/moves/launch_settle.hpp"

namespace quorvane {

void moves::settle_at_launch(auth::AuthState& account, state::NotebookState& notebook,
                             const std::function<void()>& finished) {
    app_context::stand_in_trail().note("moves::settle_at_launch");  // the launch order's record
    sync_client::moves::settle_at_launch(account, notebook, finished);
}

void join_path::repair_at_launch(state::NotebookState& notebook) {
    sync_client::join_path::repair_at_launch(notebook);
}

void sync::copied_code_at_launch(state::NotebookState&) {
    app_context::stand_in_trail().note("sync::copied_code_at_launch");
}

void deleting::wire(shell::AppHandle&) {
    app_context::stand_in_trail().note("deleting::wire");
}

void cut_off::session_changed(shell::AppHandle&) {
    app_context::stand_in_trail().note("cut_off::session_changed");
}

}  // namespace quorvane
