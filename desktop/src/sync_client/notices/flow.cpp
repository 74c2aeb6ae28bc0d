#include "sync_client/notices/flow.hpp"

#include <quorvane_sync/backup/notices.hpp>
#include <quorvane_sync/relay/relay_error.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/notices/view.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/sync_state.hpp"

namespace quorvane::sync_client::notices {

namespace backup = quorvane_sync::backup::notices;
namespace wire = quorvane_sync::relay;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

void after_cycle(const States& three, std::int64_t now_ms, const ClientMaker& make) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    Board& board = sync.notices().board();
    auto account = account_id(auth);
    if (!account || !board.due(account->text(), now_ms)) return;
    auto key = sync.keys().account_key(auth);
    if (!key || !*key) return;
    if (!make) return;
    auto made = make(auth);
    if (!made) return;
    relay::RelayHttp client = std::move(*made).without_retries();
    if (!board.due(account->text(), now_ms)) return;
    auto device_key = auth.reading_item<std::optional<quorvane_sync::DeviceKey>>(
        auth::ItemSlot::DeviceKey, [&]() { return auth::load_device_key(auth.keychain(), *account); });
    if (!device_key || !*device_key) return;

    auto gate = sync.hold_drive_gate();
    const std::uint64_t read = board.start_read();
    auto ran = notebook.with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        return backup::account_notices(engine, conn, client, *account, **key, **device_key, now_ms);
    });
    if (!ran) return;
    const auto& outcome = *ran;
    if (outcome) {
        bool changed = false;
        if (board.landed(account->text(), read, *outcome, changed) && changed) sync.notices().mark_changed();
        return;
    }
    const auto* relay_failure = outcome.error().get_if<wire::DriveError::Relay>();
    if (relay_failure && relay_failure->error.kind == wire::RelayError::Kind::Transport) return;
    board.failed(read);
}

void dismiss_notice(const States& three, const std::string& key,
                    std::uint64_t session) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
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
    board.dismissed(account->text(), key);
}

namespace {

dispatch::Answer sync_dismiss_account_notice_command(dispatch::Invocation& call) {
    const auto key = QV_TRY(call.arg<std::string>("key"));
    const auto session = QV_TRY(call.arg<std::uint64_t>("session"));
    auto notebook = call.states().get<state::NotebookState>();
    // Without an open notebook there is nothing to dismiss.
    if (!notebook) return dispatch::Answer::value(nullptr);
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
