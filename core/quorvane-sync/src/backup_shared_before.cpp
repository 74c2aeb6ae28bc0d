/*
 * Moves forgotten-device rows over to the shared-before rows, and does nothing when there are
 * none.
 */
#include "quorvane_sync/backup_shared_before.hpp"

#include "quorvane_storage/backup_carried_rows.hpp"

namespace quorvane_sync::backup {

quorvane_support::Result<void, SyncError> upgrade_shared_before(quorvane_storage::Connection& conn) {
    namespace rows = quorvane_storage::backup_shared_before_rows;
    // The check comes first, so a notebook without such rows skips the move.
    if (!QV_TRY(rows::has_forgotten_device(conn))) return {};
    QV_TRY_VOID(rows::move_forgotten_devices(conn));
    return {};
}

}  // namespace quorvane_sync::backup
