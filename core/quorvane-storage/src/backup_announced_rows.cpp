/*
 * Fills the table of announced device ids from the retired identities and one given device, as a
 * single step that either lands whole or leaves nothing. Ids already listed are ignored, so it can
 * be repeated.
 */
#include "quorvane_storage/sync/backup_announced_rows.hpp"

#include <string>

namespace quorvane_storage::backup_announced_rows {

namespace {

StorageResult<void> announced_statements(Connection& conn, bool with_identities, std::string_view device) {
    QV_TRY(conn.execute("CREATE TABLE IF NOT EXISTS \"backup_announced\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL)"));
    // Pass true only when "backup_sync_identity" exists; otherwise this statement fails and the
    // whole backfill is undone.
    if (with_identities) {
        QV_TRY(conn.execute("INSERT OR IGNORE INTO \"backup_announced\" (\"deviceID\") SELECT \"deviceID\" FROM "
                            "\"backup_sync_identity\" WHERE \"retired\" = 1"));
    }
    if (!device.empty()) {
        QV_TRY(conn.execute("INSERT OR IGNORE INTO \"backup_announced\" (\"deviceID\") VALUES (?1)",
                            values(std::string(device))));
    }
    return {};
}

}  // namespace

StorageResult<void> backfill(Connection& conn, bool with_identities, std::string_view device) {
    // A savepoint, unlike BEGIN, also works inside a caller's transaction.
    QV_TRY(conn.execute("SAVEPOINT \"announced_backfill\""));
    auto done = announced_statements(conn, with_identities, device);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after it.
    if (!done) {
        (void)conn.execute("ROLLBACK TO \"announced_backfill\"");
        (void)conn.execute("RELEASE \"announced_backfill\"");
        return done;
    }
    QV_TRY(conn.execute("RELEASE \"announced_backfill\""));
    return {};
}

}  // namespace quorvane_storage::backup_announced_rows
