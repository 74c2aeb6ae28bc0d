/*
 * Settles what an earlier identity of this device left behind. A retired identity moves from the
 * journal into the keychain slots, and the rows stored there are taken off the relay and dropped
 * one by one. A joining device does that clean-up before it asks whether the account has room. Old
 * key items are settled only after the stored device key has opened the relay's keyset. Steps that
 * can't finish mostly leave their notes in place, so a later call can repeat them.
 */
#include "sync_client/devices/retired.hpp"

#include <quorvane_sync/sync.hpp>

#include "auth/key_slots.hpp"
#include "diag/log.hpp"
#include "quorvane_support/faults.hpp"
#include "state/notebook_state.hpp"
#include "sync_client/devices/this_row.hpp"
#include "sync_client/devices/room.hpp"

namespace quorvane::sync_client {

namespace {

using quorvane_sync::relay::RelayDeviceId;
using quorvane_sync::relay::RelayError;

}  // namespace

quorvane_support::Result<void, error::BridgeError> file_retired(auth::AuthState& auth,
                                                                const std::optional<std::string>& only_account) {
    return file_retired(auth.owed(), auth.keychain(), only_account);
}

quorvane_support::Result<void, error::BridgeError> file_retired(auth::Owed& owed, auth::SecretStore& slots,
                                                                const std::optional<std::string>& only_account) {
    const auth::OwedParts parts = owed.read();
    // While the journal also holds keys the identity is not filed; the call succeeds and the
    // record waits.
    if (!parts.retired || parts.keys) return {};
    const auth::Retired record = *parts.retired;
    if (only_account && record.account != *only_account) return {};

    const auto account = auth::AccountId::parse(record.account);
    const auto device = auth::DeviceId::parse(record.device);
    // A record whose ids don't parse can't be filed, so it falls through and is cleared below.
    if (account && device)
        if (auto filed = auth::retire_identity(slots, *account, *device, record.left_row); !filed)
            return filed;
    if (auto e = quorvane_support::faults::point_error("retired.filed"))
        return quorvane_support::fail(error::BridgeError::path(e.message()));
    // The slots are written before the journal is cleared, so a crash between the two leaves the
    // record and the next call files it again. The comparison keeps a different record written
    // meanwhile.
    return owed.update([&](auth::OwedParts& now) {
        if (now.retired == record) now.retired.reset();
    });
}

void remove_left_rows(const quorvane_sync::relay::SyncRelay& relay, auth::SecretStore& slots,
                      const std::string& account, const std::optional<std::string>& keep) {
    const auto id = auth::AccountId::parse(account);
    if (!id) return;
    auto rows = auth::stored_rows(slots, *id);
    if (!rows) return;
    for (const auth::LeftRow& row : *rows) {
        if (row.account != account) continue;
        // The row to keep is not removed from the relay, but its note is still dropped below,
        // since it is no longer a left row. Without a row to keep, each row of the account is
        // removed.
        if (!keep || row.handle != *keep) {
            auto removed = relay.remove_device(RelayDeviceId{row.handle});
            if (!removed) {
                // A transport error ends the whole pass, while another refusal only skips its row;
                // both keep the note. If the second of three rows hits a transport error, the
                // first is gone and the other two wait for a later call.
                if (removed.error().kind == RelayError::Kind::Transport) return;
                continue;
            }
        }
        if (auto dropped = auth::drop_left_row(slots, *id, row.handle); !dropped)
            diag::warn("sync", "device_row_stays_on_list_for_now",
                       {{"error", diag::Value::error(dropped.error().display())}});
    }
}

void taking_off_left_rows(auth::AuthState& auth, const std::string& account, state::NotebookState& notebook,
                          const quorvane_sync::relay::SyncRelay& relay) {
    const auto user = auth.user_id();
    const auto signed_in = user ? auth::AccountId::parse(*user) : std::nullopt;
    // Rows are removed only while their own account is the one signed in.
    if (!signed_in || signed_in->text() != account) return;
    remove_left_rows(relay, auth.keychain(), account, this_relay_row(notebook));
}

bool full_for_a_joiner(auth::AuthState& auth, state::NotebookState& notebook, const std::string& account,
                       const quorvane_sync::relay::SyncRelay& relay, const relay::StepRelay& steps) {
    const bool installed = notebook.with_engine_slot([](sync::EngineSlot& slot, state::Connection&) {
        return static_cast<bool>(slot);
    });
    // A notebook with an engine installed is not a joiner, so the relay is not asked about room.
    if (installed) return false;
    // The left rows go first, so that they don't take up the room counted next.
    steps.removing_left_rows(auth, [&](const quorvane_sync::relay::SyncRelay& quick) {
        taking_off_left_rows(auth, account, notebook, quick);
    });
    return room::no_room_besides(relay, std::nullopt);
}

void prove_old_names(const quorvane_sync::relay::SyncRelay& relay, auth::SecretStore& slots,
                     state::NotebookState& notebook, const std::string& account) {
    const auto id = auth::AccountId::parse(account);
    if (!id) return;
    auto device_key = auth::load_device_key(slots, *id);
    if (!device_key || !*device_key) return;
    auto account_key = auth::load_account_key(slots, *id);
    if (!account_key || !*account_key) return;

    // The device id comes from the engine's clock; without one there is nothing to open the keyset
    // with, and the old items stay.
    const auto device = notebook.with_sync_drive([](quorvane_sync::engine::Engine& engine, state::Connection&) {
        return engine.clock().device();
    });
    if (!device) return;

    auto sealed = relay.fetch_keyset();
    if (!sealed || !*sealed) return;
    auto keyset = quorvane_sync::crypto::keyset::Keyset::decode((*sealed)->body);
    if (!keyset) return;
    auto opened = keyset->open_with_device(*device, **device_key);
    // The key opened from the keyset must equal the stored account key. That shows the device key
    // works for this account on the relay before settle_legacy touches the old items; any failure
    // up to here leaves them as they are.
    if (!opened || !(*opened == **account_key)) return;
    if (auto settled = auth::settle_legacy(slots, *id, **device_key); !settled)
        diag::warn("sync", "old_key_items_stay_for_now", {{"error", diag::Value::error(settled.error().display())}});
}

error::BridgeError leaving() { return error::BridgeError::busy("this device is signing out or being emptied"); }

}  // namespace quorvane::sync_client
