#include "sync_client/deleting/forget_here.hpp"

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/direct_writes.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::deleting {

namespace {

using quorvane_sync::backup::Session;
using Folded = quorvane_support::Result<join_path::Forgotten, error::BridgeError>;


}  // namespace

ForgetHere forget_here(const States& three, const quorvane_sync::AccountId& account, bool said) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    const std::string text = account.text();
    // The session is read before any notebook lock is taken.
    auth.ensure_restored();
    if (said && notebook.session()->get().state == Session::State::NotSaid) return ForgetHere::later();

    std::optional<Folded> folded;
    {
        auto gate = sync.hold_drive_gate();
        folded = notebook.with_engine_slot([&](sync::EngineSlot& slot, state::Connection& conn) -> std::optional<Folded> {
            sync::lock_rank::Held writer(sync::lock_rank::Rank::NotebookWriter);
            auto fold = [&]() -> Folded {
                auto now = dto::host_now();
                if (!now) return quorvane_support::fail(error::BridgeError::sync("the clock can't be read"));
                return join_path::forget_folding(notebook, slot, conn, text, *now);
            };
            if (!said) return fold();
            return auth.unless_signed_in_as(text, fold);
        });
    }
    if (!folded) return ForgetHere::skipped();
    (void)quorvane_support::faults::point("forget.folded");

    ForgetHere done{ForgetHere::Word::Done, false, false};
    if (!*folded) {
        diag::warn("sync", "deleted_accounts_binding_stays_for_now",
                   {{"error", diag::Value::error(folded->error().display())}});
    } else {
        done.forgotten = (*folded)->forgotten;
        if ((*folded)->folded) sync.hooks().announce_notebook_changed();
        if (done.forgotten) {
            direct_writes::clear(notebook);
            if (auto gone = sync::candidate::forget_all(notebook.path()); !gone)
                diag::warn("sync", "turn_ons_marker_outlives_forgetting",
                           {{"error", diag::Value::error(gone.error().display())}});
        }
    }

    // The key is read once more and dropped (its bytes are wiped with it)
    // before the slots go, so a keychain that refuses reads refuses here.
    auto& keychain = auth.keychain();
    const bool read = static_cast<bool>(auth::load_account_key(keychain, account));
    const bool slots_gone = read && static_cast<bool>(auth::forget_account(keychain, account));
    (void)quorvane_support::faults::point("forget.keys");

    (void)auth.owed().update([&](auth::OwedParts& parts) {
        if (parts.retired && parts.retired->account == text) parts.retired.reset();
    });
    notebook.generation().fetch_add(1);
    // While the binding stays, the keys do not count as gone either: the
    // record that owes this forgetting must outlive it for the next run.
    done.keys_gone = *folded && slots_gone;
    return done;
}

}  // namespace quorvane::sync_client::deleting
