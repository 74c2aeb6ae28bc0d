#include "sync_client/moves/finish_commit.hpp"

#include "auth/auth_state.hpp"
#include "auth/owed.hpp"
#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::sync_client::moves {

namespace {

void warn_finish(diag::Word event, std::string text) {
    diag::warn("sync", event, {{"error", diag::Value::error(std::move(text))}});
}

}  // namespace

void finish_commit(auth::AuthState& account, state::NotebookState& notebook,
                   const sync::move_marks::Moving& mark, const std::optional<LeftIdentity>& left,
                   const std::function<void()>& replaced) {
    const auto stash = sync::join_stash::JoinStash::beside(notebook.path());
    if (auto gone = stash.delete_asides(); !gone)
        warn_finish("stash_set_aside_stays_for_now", "the join stash: " + gone.error().message());
    (void)quorvane_support::faults::point("move.asides_deleted");
    if (mark.replaces) {
        if (auto gone = stash.delete_unreadables(); !gone)
            warn_finish("set_aside_join_stash_stays_for_now", "the join stash: " + gone.error().message());
        (void)quorvane_support::faults::point("move.unreadables_deleted");
        if (replaced) replaced();
    }
    if (mark.left_account && left) {
        auth::Retired retired{*mark.left_account, left->device, left->row};
        auto kept = account.owed().update([&](auth::OwedParts& parts) { parts.retired = retired; });
        if (!kept) warn_finish("left_id_isnt_kept", kept.error().display());
        (void)quorvane_support::faults::point("move.retired_kept");
    }
    sync::move_marks::stop_moving(notebook.path());
    (void)quorvane_support::faults::point("move.mark_cleared");
}

}  // namespace quorvane::sync_client::moves
