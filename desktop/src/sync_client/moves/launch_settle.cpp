#include "sync_client/moves/launch_settle.hpp"

#include "auth/auth_state.hpp"
#include "auth/owed.hpp"
#include "diag/log.hpp"
#include "state/notebook_state.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/moves/finish_commit.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/moves/settle_aside.hpp"

namespace quorvane::sync_client::moves {

void settle_at_launch(auth::AuthState& account, state::NotebookState& notebook,
                      const std::function<void()>& forget_local) {
    settle_aside(notebook);
    const auto mark = sync::move_marks::moving(notebook.path());
    if (!mark) return;
    const auto installed = installed_id(notebook);
    if (!installed) return;
    if (*installed == mark->before) {
        sync::move_marks::stop_moving(notebook.path());
        return;
    }
    // Switched and cut short. The page is told of a replaced notebook only
    // after the journal says it is owed, so a crash during the telling still
    // leaves it owed for the next start.
    if (mark->replaces) {
        auto marked = account.owed().update([](auth::OwedParts& parts) { parts.page_replaced = true; });
        if (!marked)
            diag::warn("sync", "pages_half_isnt_marked", {{"error", diag::Value::error(marked.error().display())}});
    }
    std::optional<LeftIdentity> left;
    if (mark->before != kNoIdentity) left = LeftIdentity{mark->before, mark->left_row};
    finish_commit(account, notebook, *mark, left, forget_local);
}

}  // namespace quorvane::sync_client::moves
