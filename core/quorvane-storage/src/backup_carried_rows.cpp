#include "quorvane_storage/backup_carried_rows.hpp"

#include "quorvane_storage/sync_tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::backup_carried_rows {

namespace {

StorageResult<std::vector<Value>> first_column_of(Connection& conn, std::string_view sql) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    return collect<Value>(stmt, [](const Row& row) -> StorageResult<Value> { return raw_column::read(row, 0); });
}

}  // namespace

StorageResult<std::vector<CarriedRow>> rows(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"rowid\", \"docType\", \"recordID\" FROM \"backup_carried_deletion\" ORDER BY \"rowid\""));
    return collect<CarriedRow>(stmt, [](const Row& row) -> StorageResult<CarriedRow> {
        return CarriedRow{QV_TRY(row.integer(0)), raw_column::read(row, 1), raw_column::read(row, 2)};
    });
}

StorageResult<void> remove(Connection& conn, std::int64_t rowid) {
    QV_TRY(conn.execute("DELETE FROM \"backup_carried_deletion\" WHERE \"rowid\" = ?1", values(rowid)));
    return {};
}

StorageResult<void> mark_gone(Connection& conn, std::int64_t rowid) {
    QV_TRY(conn.execute("UPDATE \"backup_carried_deletion\" SET \"gone\" = 1 WHERE \"rowid\" = ?1", values(rowid)));
    return {};
}

StorageResult<std::vector<Value>> entry_ids(Connection& conn) { return first_column_of(conn, "SELECT \"id\" FROM \"entry\""); }

StorageResult<std::vector<Value>> category_ids(Connection& conn) {
    return first_column_of(conn, "SELECT \"id\" FROM \"category\"");
}

}  // namespace quorvane_storage::backup_carried_rows

namespace quorvane_storage::backup_shared_before_rows {

StorageResult<bool> has_forgotten_device(Connection& conn) {
    auto found = QV_TRY(raw_column::single(
        conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('backup_shared_before') WHERE \"name\" = 'forgottenDevice')"));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

StorageResult<void> move_forgotten_devices(Connection& conn) {
    QV_TRY(conn.execute("CREATE TABLE IF NOT EXISTS \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, "
                        "\"retired\" INTEGER NOT NULL DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0)"));
    QV_TRY(conn.execute("INSERT INTO \"backup_sync_identity\" (\"deviceID\", \"relayRowForgotten\") "
                        "SELECT \"forgottenDevice\", 1 FROM \"backup_shared_before\" WHERE \"forgottenDevice\" IS NOT NULL "
                        "ON CONFLICT (\"deviceID\") DO UPDATE SET \"relayRowForgotten\" = 1"));
    QV_TRY(conn.execute("ALTER TABLE \"backup_shared_before\" DROP COLUMN \"forgottenDevice\""));
    return {};
}

}  // namespace quorvane_storage::backup_shared_before_rows
