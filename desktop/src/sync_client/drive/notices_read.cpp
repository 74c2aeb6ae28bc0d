/*
 * Reads the account notices after a landed pass and hands them to the board. The account, its key,
 * a client and the device key are gathered first, without the drive gate; the read then runs on
 * the notebook's engine under the gate and the writer. A return before the gate starts no read on
 * the board.
 */
#include "sync_client/drive/notices_read.hpp"

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/relay.hpp>

#include "auth/auth_state.hpp"
#include "auth/key_slots.hpp"
#include "state/notebook_state.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/sync_state.hpp"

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
    // Asked a second time, as the notices may have stopped being due while the client was made.
    if (!board.due(account->text(), now_ms)) return;
    auto device_key = auth.reading_item<std::optional<quorvane_sync::DeviceKey>>(
        auth::ItemSlot::DeviceKey, [&]() { return auth::load_device_key(auth.keychain(), *account); });
    if (!device_key || !*device_key) return;

    auto gate = sync.hold_drive_gate();
    // This number goes back to the board with the result, in landed or failed, to say which read
    // it belongs to.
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
    // A relay that was not reached is not recorded as a failed read; the other errors are.
    if (relay_failure && relay_failure->error.kind == wire::RelayError::Kind::Transport) return;
    board.failed(read);
}

}  // namespace quorvane::sync_client::notices
