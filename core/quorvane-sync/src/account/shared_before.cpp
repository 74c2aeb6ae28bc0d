/*
 * Keeps the mark that a store was shared before, together with its forgotten devices. Marking runs
 * the upgrade first, so forgotten devices are moved before another one is recorded.
 */
#include "quorvane_sync/account/shared_before.hpp"

#include "quorvane_storage/sync/backup_carried_rows.hpp"
#include "quorvane_storage/sync/reset_rows.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_sync::backup {

quorvane_support::Result<void, SyncError> upgrade_shared_before(quorvane_storage::Connection& conn) {
    namespace rows = quorvane_storage::backup_shared_before_rows;
    if (!QV_TRY(rows::has_forgotten_device(conn))) return {};
    QV_TRY_VOID(rows::move_forgotten_devices(conn));
    return {};
}

quorvane_support::Result<void, SyncError> mark_shared_before(quorvane_storage::Connection& conn,
                                                             std::optional<std::string_view> forgotten_device) {
    namespace reset = quorvane_storage::sync_reset_rows;
    QV_TRY_VOID(upgrade_shared_before(conn));
    QV_TRY_VOID(reset::mark_shared_before(conn));
    if (forgotten_device) {
        // Runs only for a named device; without one the store gets the mark and the identities are
        // left alone.
        QV_TRY_VOID(reset::ensure_identities(conn));
        QV_TRY_VOID(reset::forget_relay_row(conn, *forgotten_device));
    }
    return {};
}

quorvane_support::Result<bool, SyncError> shared_before_mark(quorvane_storage::Connection& conn) {
    return QV_TRY(quorvane_storage::sync_reset_rows::shared_before_marked(conn));
}

quorvane_support::Result<void, SyncError> clear_shared_before(quorvane_storage::Connection& conn) {
    // No transaction is opened here, so a failure in the second drop is reported after the first
    // has already run.
    QV_TRY_VOID(quorvane_storage::sync_reset_rows::drop_shared_before(conn));
    QV_TRY_VOID(quorvane_storage::backup_carried_rows::drop(conn));
    return {};
}

std::optional<std::string> text(const quorvane_storage::Value& value) {
    // A value holding another type gives nothing, while an empty string is still a string and
    // comes back empty.
    const auto* held = std::get_if<std::string>(&value);
    if (!held) return std::nullopt;
    return quorvane_support::utf8::sanitize(*held);
}

}  // namespace quorvane_sync::backup
