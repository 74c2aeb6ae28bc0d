/*
 * Strips the sync state from a notebook while remembering which device id it used. The reset
 * records that id as retired before the tables go, and the lookup later tells whether a given id
 * was retired. Both bring a UUID to its canonical text first and use other text as it stands, so
 * the two must keep the same rule.
 */
#include "quorvane_sync/engine/sync_identity.hpp"

#include "quorvane_storage/sync/backup_account_row.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sync/reset_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/machine.hpp"

namespace quorvane_sync::backup {

quorvane_support::Result<std::optional<Retired>, SyncError> reset_sync_tables(quorvane_storage::Connection& conn) {
    namespace rows = quorvane_storage::sync_reset_rows;
    // Must come before the drop: the upgrade recovers claimed shortcuts from the sync metadata.
    QV_TRY_VOID(engine::upgrade_parked_shortcuts(conn));
    // Stays empty when there is no sync_state table, no identity in it, or no readable device id;
    // the tables are dropped all the same.
    std::optional<Retired> retired;
    if (QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "sync_state"))) {
        const auto identity = QV_TRY(rows::state_identity(conn));
        if (identity) {
            if (auto device = text(identity->first)) {
                const auto parsed = quorvane_storage::domain::Uuid::parse(*device);
                std::string id = parsed ? parsed->text() : std::move(*device);
                QV_TRY_VOID(rows::ensure_identities(conn));
                QV_TRY_VOID(rows::retire(conn, id));
                retired = Retired{std::move(id), text(identity->second)};
            }
        }
    }
    QV_TRY_VOID(rows::drop_sync_tables(conn));
    QV_TRY_VOID(store::machine::drop(conn));
    return retired;
}

quorvane_support::Result<bool, SyncError> is_retired(quorvane_storage::Connection& conn, std::string_view device) {
    // Ids are retired under their canonical text; ask under it too, so that
    // an id given in another letter case is not taken for a new one.
    const auto parsed = quorvane_storage::domain::Uuid::parse(device);
    return QV_TRY(quorvane_storage::backup_identity_rows::is_retired(conn, parsed ? std::string_view(parsed->text()) : device));
}

}  // namespace quorvane_sync::backup
