/*
 * Keeps a list of deletions to carry, one row per document type and record id, next to the readers
 * that supply what it is compared with: live entry and category ids and the sync records'
 * metadata. `ensure` makes the table, `carry` and `forget` work by key, while `remove` and
 * `mark_gone` take the row number that `rows` or `stored_rows` gave. The last part moves device
 * ids out of an older column into the identity table. Nothing here opens a transaction, so steps
 * that belong together need the caller's.
 */
#include "quorvane_storage/sync/backup_carried_rows.hpp"

#include "quorvane_storage/sync/reset_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::backup_carried_rows {

namespace {

// Values are returned as stored, so an id of an unexpected type reaches the caller instead of
// failing the read.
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

// Keeps the row, unlike `remove`; a later `carry` of the same key sets the flag back to 0.
StorageResult<void> mark_gone(Connection& conn, std::int64_t rowid) {
    QV_TRY(conn.execute("UPDATE \"backup_carried_deletion\" SET \"gone\" = 1 WHERE \"rowid\" = ?1", values(rowid)));
    return {};
}

StorageResult<std::vector<Value>> entry_ids(Connection& conn) { return first_column_of(conn, "SELECT \"id\" FROM \"entry\""); }

StorageResult<std::vector<Value>> category_ids(Connection& conn) {
    return first_column_of(conn, "SELECT \"id\" FROM \"category\"");
}

// The EXISTS column tells whether the outbox still holds the operation that made the deletion. A
// record with a NULL "deletedStamp" gets false, because NULL equals no "opID".
StorageResult<std::vector<MetaRow>> meta_rows(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn,
        "SELECT m.\"docType\", m.\"recordID\", m.\"deletedStamp\", m.\"versions\", "
        "EXISTS (SELECT 1 FROM \"sync_outbox\" AS o WHERE o.\"opID\" = m.\"deletedStamp\") "
        "FROM \"sync_record_meta\" AS m ORDER BY m.\"rowid\""));
    std::vector<MetaRow> out;
    for (auto& row : QV_TRY(collect<MetaRow>(stmt, [](const Row& row) -> StorageResult<MetaRow> {
             return MetaRow{QV_TRY(row.integer(0)), raw_column::read(row, 1), raw_column::read(row, 2),
                            raw_column::read(row, 3), QV_TRY(row.integer(4)) != 0};
         }))) {
        // Types other than 1 and 2 are dropped only after reading, so a "docType" that cannot be
        // read as an integer fails the call whatever its row.
        if (row.doc_type == 1 || row.doc_type == 2) out.push_back(std::move(row));
    }
    return out;
}

// Unlike `rows`, this includes the stamp and the "gone" flag, both as stored.
StorageResult<std::vector<StoredRow>> stored_rows(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn,
                                          "SELECT \"rowid\", \"docType\", \"recordID\", \"deletedStamp\", \"gone\" "
                                          "FROM \"backup_carried_deletion\" ORDER BY \"rowid\""));
    return collect<StoredRow>(stmt, [](const Row& row) -> StorageResult<StoredRow> {
        return StoredRow{QV_TRY(row.integer(0)), raw_column::read(row, 1), raw_column::read(row, 2),
                         raw_column::read(row, 3), raw_column::read(row, 4)};
    });
}

StorageResult<void> ensure(Connection& conn) {
    return conn.execute_batch(
        "CREATE TABLE IF NOT EXISTS \"backup_carried_deletion\" (\"docType\" INTEGER NOT NULL, "
        "\"recordID\" TEXT NOT NULL, \"deletedStamp\" BLOB, \"gone\" INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY (\"docType\", \"recordID\"))");
}

// Carrying a key again updates its row in place: the row number, and so its place in the listings,
// stays. For a row with stamp A and gone 1, carrying stamp B leaves B and gone 0.
StorageResult<void> carry(Connection& conn, std::int64_t doc_type, std::string_view record_id,
                          const std::optional<Bytes>& deleted_stamp) {
    std::vector<Value> params;
    params.emplace_back(doc_type);
    params.emplace_back(std::string(record_id));
    if (deleted_stamp) {
        params.emplace_back(*deleted_stamp);
    } else {
        // A missing stamp is written as NULL and also overwrites a stamp stored earlier.
        params.emplace_back(std::monostate{});
    }
    QV_TRY(conn.execute("INSERT INTO \"backup_carried_deletion\" (\"docType\", \"recordID\", \"deletedStamp\") "
                        "VALUES (?1, ?2, ?3) ON CONFLICT (\"docType\", \"recordID\") DO UPDATE SET "
                        "\"deletedStamp\" = excluded.\"deletedStamp\", \"gone\" = 0",
                        params));
    return {};
}

// Succeeds as well when no row has the key.
StorageResult<void> forget(Connection& conn, std::int64_t doc_type, std::string_view record_id) {
    QV_TRY(conn.execute("DELETE FROM \"backup_carried_deletion\" WHERE \"docType\" = ?1 AND \"recordID\" = ?2",
                        values(doc_type, std::string(record_id))));
    return {};
}

StorageResult<void> drop(Connection& conn) {
    return conn.execute_batch("DROP TABLE IF EXISTS \"backup_carried_deletion\"");
}

}  // namespace quorvane_storage::backup_carried_rows

namespace quorvane_storage::backup_shared_before_rows {

StorageResult<bool> has_forgotten_device(Connection& conn) {
    auto found = QV_TRY(raw_column::single(
        conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('backup_shared_before') WHERE \"name\" = 'forgottenDevice')"));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

// Call only while `has_forgotten_device` is true, as the column is gone afterwards. The ids must
// be copied before the DROP COLUMN, which discards them.
StorageResult<void> move_forgotten_devices(Connection& conn) {
    QV_TRY_VOID(sync_reset_rows::ensure_identities(conn));
    // A device already listed only gains the flag and keeps its `retired` value. The WHERE skips
    // rows without a device and also lets SQLite parse ON CONFLICT after a SELECT, where ON could
    // otherwise begin a join condition.
    QV_TRY(conn.execute("INSERT INTO \"backup_sync_identity\" (\"deviceID\", \"relayRowForgotten\") "
                        "SELECT \"forgottenDevice\", 1 FROM \"backup_shared_before\" WHERE \"forgottenDevice\" IS NOT NULL "
                        "ON CONFLICT (\"deviceID\") DO UPDATE SET \"relayRowForgotten\" = 1"));
    QV_TRY(conn.execute("ALTER TABLE \"backup_shared_before\" DROP COLUMN \"forgottenDevice\""));
    return {};
}

}  // namespace quorvane_storage::backup_shared_before_rows
