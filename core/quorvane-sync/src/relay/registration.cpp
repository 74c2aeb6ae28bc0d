#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/backup/events.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/crypto/label.hpp"
#include "quorvane_sync/relay/pass.hpp"
#include "quorvane_sync/store/cursor.hpp"

namespace quorvane_sync::relay {

namespace {

using quorvane_support::fail;

constexpr int kSqliteMisuse = 21;

DriveError misuse_inside_transaction(const char* text) {
    return DriveError(SyncError(quorvane_storage::StorageError::sqlite(kSqliteMisuse, std::string(text))));
}

// The relay's row this device registered before without keeping the
// handle (a stop between the relay's answer and the commit): its sealed
// label opens under the account key and was sealed by this device's id,
// whatever text it carries, so a label changed since (another host name)
// still finds the row. `except` is a handle the relay just said it does not
// know.
DriveResult<std::optional<RelayDeviceId>> row_registered_before(const PassContext& pass,
                                                                const std::optional<std::string>& except) {
    auto rows = QV_TRY(pass.relay.devices());
    for (auto& row : rows) {
        if (except && row.id.value == *except) continue;
        if (crypto::label::sealed_by_device(pass.key, pass.engine.clock().device(), row.label))
            return std::optional<RelayDeviceId>(std::move(row.id));
    }
    return std::optional<RelayDeviceId>{};
}

}  // namespace

DriveResult<RelayDeviceId> register_as(const PassContext& pass, quorvane_storage::Connection& conn,
                                       std::string_view label, bool again) {
    auto state = QV_TRY(store::cursor::load(conn));
    if (!state) return fail(DriveError(SyncError(SyncError::NotInstalled{})));
    if (!again && state->relay_device) return RelayDeviceId{*state->relay_device};
    if (!conn.is_autocommit()) {
        return fail(misuse_inside_transaction("a registration opens its own transaction and cannot run inside one"));
    }
    auto sealed = crypto::label::seal_device_label(pass.key, pass.engine.clock().device(), label);
    if (!sealed) return fail(DriveError(DriveError::Crypto{std::move(sealed).error()}));
    // Registering is made repeat-safe by looking first: a row this device
    // left behind is kept rather than joined by a second one, which would
    // list the device twice and count twice toward the account's limit.
    auto before = row_registered_before(pass, state->relay_device);
    if (!before) return fail(std::move(before).error());
    if (*before) {
        QV_TRY_VOID(keep_registration(pass, conn, **before));
        return std::move(**before);
    }
    auto registered = QV_TRY(pass.relay.register_device(*sealed));
    QV_TRY_VOID(keep_registration(pass, conn, registered));
    return registered;
}

DriveResult<void> keep_registration(const PassContext& pass, quorvane_storage::Connection& conn,
                                    const RelayDeviceId& device) {
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(pass.now.time_since_epoch()).count();
    const std::optional<AccountId> signed_in =
        pass.session.state == backup::Session::State::SignedIn ? pass.session.account : std::nullopt;
    auto kept = quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside)
                                                  -> quorvane_support::Result<std::optional<AccountId>, SyncError> {
        QV_TRY_VOID(store::cursor::set_relay_device(inside, device.value));
        QV_TRY_VOID(backup::enrol(inside, pass.session, pass.now));
        return backup::notices::announce_in(inside, pass.engine.clock().device(), signed_in, pass.key, "", now_ms);
    });
    if (!kept) return fail(std::move(kept).error());
    // The first registration in the account: its joined event goes out now
    // and the account's devices so far count as seen.
    if (*kept) backup::notices::after_registration(pass.engine, conn, pass.relay, pass.session, **kept, now_ms);
    return {};
}

DriveResult<RelayDeviceId> register_this_device_at(engine::Engine& engine, quorvane_storage::Connection& conn,
                                                   const SyncRelay& relay, const AccountKey& key,
                                                   std::string_view label, quorvane_storage::domain::Timestamp now) {
    auto admitted = QV_TRY(backup::guard(conn, *engine.session()));
    const PassContext pass{engine, relay, key, std::move(admitted), now};
    return register_as(pass, conn, label, false);
}

DriveResult<RelayDeviceId> register_again(const PassContext& pass, quorvane_storage::Connection& conn,
                                          const std::optional<std::string>& label) {
    if (label) return register_as(pass, conn, *label, true);
    QV_TRY_VOID(forget_relay_device(conn));
    return fail(DriveError(RelayError::of(RelayError::Kind::UnknownDevice)));
}

DriveResult<void> forget_relay_device(quorvane_storage::Connection& conn) {
    if (!conn.is_autocommit()) {
        return fail(
            misuse_inside_transaction("forgetting the relay row opens its own transaction and cannot run inside one"));
    }
    auto forgotten = quorvane_storage::write(conn, [&](quorvane_storage::Connection& inside)
                                                       -> quorvane_support::Result<void, SyncError> {
        const auto state = QV_TRY(store::cursor::load(inside));
        if (!state) return fail(SyncError(SyncError::NotInstalled{}));
        QV_TRY_VOID(store::cursor::clear_relay_device(inside));
        QV_TRY_VOID(backup::mark_shared_before(inside, std::string_view(state->device.text())));
        return {};
    });
    if (!forgotten) return fail(std::move(forgotten).error());
    return {};
}

quorvane_support::Result<std::optional<RelayDeviceId>, SyncError> this_device(quorvane_storage::Connection& conn) {
    const auto state = QV_TRY(store::cursor::load(conn));
    if (!state) return fail(SyncError(SyncError::NotInstalled{}));
    if (!state->relay_device) return std::optional<RelayDeviceId>{};
    return std::optional<RelayDeviceId>{RelayDeviceId{*state->relay_device}};
}

DriveError marked_relay_behind(quorvane_storage::Connection& conn, std::string text) {
    if (auto marked = backup::mark_relay_behind(conn); !marked) return DriveError(std::move(marked).error());
    return DriveError(RelayError::relay_behind(std::move(text)));
}

DriveResult<std::vector<Op>> open_ops(const AccountKey& key, std::span<const SealedOp> sealed) {
    return crypto::envelope::open_page(key, sealed);
}

}  // namespace quorvane_sync::relay
