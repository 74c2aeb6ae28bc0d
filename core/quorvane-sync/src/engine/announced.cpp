/*
 * Decides whether the announced list is backfilled and with what: an existing table ends the work,
 * otherwise the retired identities are used if their table exists.
 */
#include "engine/announced.hpp"

#include "quorvane_storage/sync/backup_announced_rows.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/store/schema.hpp"

namespace quorvane_sync::backup::notices {

quorvane_support::Result<void, SyncError> backfill_announced(quorvane_storage::Connection& conn,
                                                             const std::optional<DeviceId>& device) {
    if (QV_TRY(store::schema::table_exists(conn, "backup_announced"))) return {};
    const bool with_identities = QV_TRY(store::schema::table_exists(conn, "backup_sync_identity"));
    std::string own;
    // The device is named only when one is given and backup::load answers something.
    if (device && QV_TRY(backup::load(conn))) own = device->text();
    QV_TRY_VOID(quorvane_storage::backup_announced_rows::backfill(conn, with_identities, own));
    return {};
}

}  // namespace quorvane_sync::backup::notices
