#include "emptied/launch.hpp"

#include <quorvane_storage/repository.hpp>

#include "auth/auth_state.hpp"
#include "auth/session_marks.hpp"
#include "diag/log.hpp"
#include "emptied/halves.hpp"
#include "emptied/journal.hpp"
#include "emptied/owed_of.hpp"
#include "shell/windows/app.hpp"
#include "state/notebook_state.hpp"
#include "sync/forgets.hpp"

namespace quorvane::emptied {

namespace {

// Whether the emptying reached the notebook before the stop: only a
// notebook read whole, with no entry and no engine, counts as emptied.
bool notebook_emptied(state::NotebookState& notebook) {
    const bool engine = notebook.with_engine_slot(
        [](sync::EngineSlot& slot, state::Connection&) { return slot.has_value(); });
    if (engine) return false;
    auto entries = notebook.with_conn(
        [](state::Connection& conn) { return quorvane_storage::repository::all(conn); });
    return entries && entries->empty();
}

}  // namespace

void repair_at_launch(Host& host) {
    const auto owed = owed_of(host.states);
    auto notebook = host.states.get<state::NotebookState>();
    if (!owed) return;

    // A deletion request in flight when the process stopped has an outcome
    // nobody saw.
    if (const auto deleted = owed->read().deleted_account;
        deleted && deleted->state == auth::DeleteState::Asking)
        (void)auth::deleting::mark(*owed, deleted->id, auth::DeleteState::Unknown);

    const auto emptying = owed->read().emptying;
    if (!emptying) return;
    if (!emptying->committed && !(notebook && notebook_emptied(*notebook))) {
        (void)owed->update(journal::abandon);
        return;
    }
    const bool wipe = emptying->kind == auth::EmptyKind::Wipe;
    if (wipe) diag::data_deleted("launch");
    (void)owed->update([&](auth::OwedParts& p) {
        journal::finish_marking(p, emptying->kind, emptying->session_id, emptying->retiring);
    });
    if (notebook) {
        if (wipe) {
            sync::forget_turn_on_marks(notebook->path());
        } else {
            sync::forget_turn_on_ids(notebook->path());
        }
    }
    host_half_at_launch(host, true);
    if (wipe) {
        quietly(dictation_half(host));
        provider_half(host, false);
    }
}

}  // namespace quorvane::emptied
