/*
 * Carries one dismissal from the command to the account's stored notices and keeps the board in
 * step with it. The command takes the notebook's write admission, then works off its thread, where
 * dismiss_notice checks session, account and key before it touches anything. The board is told
 * before and after the engine call: first to hide the card at once, then to mark the point from
 * which new reads count again.
 */
#include "sync_client/notices/flow.hpp"

#include <quorvane_sync/backup.hpp>

#include "auth/auth_state.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/notices/view.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::notices {

namespace backup = quorvane_sync::backup::notices;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

void dismiss_notice(const States& three, const std::string& key,
                    std::uint64_t session) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    // Any epoch but the current one is refused, so a card seen under one sign-in can't be
    // dismissed under another.
    if (session != auth.session_epoch()) return;
    auto account = account_id(auth);
    auto bytes = backup::key_from_hex(key);
    if (!account || !bytes) return;
    Board& board = sync.notices().board();
    board.dismissing(account->text(), key);
    notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        (void)backup::dismiss_account_notice(engine, conn, *account, *bytes);
        return 0;
    });
    // Reached whatever the engine answered, since its result is dropped. If the notice is still
    // stored, a read started after this shows its card again.
    board.dismissed(account->text(), key);
}

namespace {

dispatch::Answer sync_dismiss_account_notice_command(dispatch::Invocation& call) {
    const auto key = QV_TRY(call.arg<std::string>("key"));
    const auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    auto notebook = call.states().get<state::NotebookState>();
    // Without an open notebook there is nothing to dismiss.
    if (!notebook) return dispatch::Answer::value(nullptr);
    // Held until the off-thread work is back, so the admission covers the whole dismissal.
    auto admitted = QV_TRY(notebook->write_if_open());
    QV_TRY_VOID(offload::off_thread([&]() -> quorvane_support::Result<void, error::BridgeError> {
        auto three = states(call.states());
        if (!three) return quorvane_support::fail(error::BridgeError::panicked());
        dismiss_notice(*three, key, session);
        return {};
    }));
    (void)admitted;
    return dispatch::Answer::value(nullptr);
}

}  // namespace

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(register_view_command(dispatcher));
    return dispatcher.register_command("sync_dismiss_account_notice", sync_dismiss_account_notice_command);
}

}  // namespace quorvane::sync_client::notices
