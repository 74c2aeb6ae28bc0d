/*
 * Keeps small backup facts in the notebook's file: one account row, two flags per device, an
 * on/off marker and a listing of record keys. The account row needs `ensure` before anything else;
 * `replace` then binds an account and `stamp_backed_up` updates that row after a backup. The
 * device flags and the marker are asked for without such a step, because their readers look for
 * the table first and answer false without it.
 */
#include "quorvane_storage/sync/backup_account_row.hpp"

namespace quorvane_storage::backup_account_row {

// None when no account is bound. A missing table is an error here, since preparing the SELECT
// fails, so `ensure` must have run.
StorageResult<std::optional<Columns>> read(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"account\", \"boundBy\", \"since\", \"lastBackedUpMS\", "
                                                "\"provider\", \"maskedEmail\" FROM \"backup_account\" WHERE \"id\" = 0"));
    return first_row<Columns>(stmt, [](const Row& row) -> StorageResult<Columns> {
        Columns c;
        c.account = QV_TRY(row.text(0));
        c.bound_by = QV_TRY(row.text(1));
        c.since = QV_TRY(row.text(2));
        // NULL from `replace` until the first `stamp_backed_up`.
        c.last_backed_up_ms = QV_TRY(row.optional_integer(3));
        c.provider = QV_TRY(row.text(4));
        c.masked_email = QV_TRY(row.optional_text(5));
        return c;
    });
}

// The CHECK on the primary key holds the table to a single row, which is why the other statements
// name id 0.
StorageResult<void> ensure(Connection& conn) {
    return conn.execute_batch(
        "CREATE TABLE IF NOT EXISTS \"backup_account\" ("
        "\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), "
        "\"account\" TEXT NOT NULL, "
        "\"boundBy\" TEXT NOT NULL, "
        "\"since\" TEXT NOT NULL, "
        "\"lastBackedUpMS\" INTEGER, "
        "\"provider\" TEXT NOT NULL, "
        "\"maskedEmail\" TEXT)");
}

StorageResult<void> replace(Connection& conn, std::string_view account, std::string_view bound_by,
                            std::string_view since, std::string_view provider,
                            const std::optional<std::string>& masked_email) {
    // REPLACE removes the old row whole, so a new binding never inherits the previous account's
    // backup time, even when the same account is bound again.
    auto stmt = QV_TRY(Statement::prepare(
        conn, "INSERT OR REPLACE INTO \"backup_account\" (\"id\", \"account\", \"boundBy\", \"since\", "
              "\"lastBackedUpMS\", \"provider\", \"maskedEmail\") VALUES (0, ?1, ?2, ?3, NULL, ?4, ?5)"));
    QV_TRY_VOID(stmt.bind(1, account));
    QV_TRY_VOID(stmt.bind(2, bound_by));
    QV_TRY_VOID(stmt.bind(3, since));
    QV_TRY_VOID(stmt.bind(4, provider));
    QV_TRY_VOID(stmt.bind(5, masked_email));
    QV_TRY(stmt.execute());
    return {};
}

// An UPDATE only: with no account bound it changes nothing and creates no row.
StorageResult<std::int64_t> stamp_backed_up(Connection& conn, std::int64_t at_ms, std::string_view provider,
                                            const std::optional<std::optional<std::string>>& masked_email) {
    // The outer optional says whether to touch the address, the inner one what to store. With
    // "a***" stored, an outer none keeps "a***", while an outer value holding none goes on to the
    // second statement and clears it.
    if (!masked_email) {
        return conn.execute("UPDATE \"backup_account\" SET \"lastBackedUpMS\" = ?1, \"provider\" = ?2 "
                            "WHERE \"id\" = 0",
                            values(at_ms, std::string(provider)));
    }
    auto stmt = QV_TRY(Statement::prepare(
        conn, "UPDATE \"backup_account\" SET \"lastBackedUpMS\" = ?1, \"provider\" = ?2, "
              "\"maskedEmail\" = ?3 WHERE \"id\" = 0"));
    QV_TRY_VOID(stmt.bind(1, at_ms));
    QV_TRY_VOID(stmt.bind(2, provider));
    QV_TRY_VOID(stmt.bind(3, *masked_email));
    return stmt.execute();
}

}  // namespace quorvane_storage::backup_account_row

#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_storage/write.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::backup_identity_rows {

StorageResult<bool> is_retired(Connection& conn, std::string_view device) {
    // Without this check the query would fail on a file that has no identity table yet; no table
    // means no device is retired.
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_sync_identity"))) return false;
    auto found = QV_TRY(raw_column::single(
        conn, "SELECT EXISTS (SELECT 1 FROM \"backup_sync_identity\" WHERE \"deviceID\" = ?1 AND \"retired\" = 1)",
        values(std::string(device))));
    // EXISTS gives an integer 0 or 1; testing the alternative first keeps std::get from throwing.
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

}  // namespace quorvane_storage::backup_identity_rows

namespace quorvane_storage::backup_identity_rows {

// Independent of `retired`: a device may have either flag, both or neither.
StorageResult<bool> relay_row_forgotten(Connection& conn, std::string_view device) {
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_sync_identity"))) return false;
    auto found = QV_TRY(raw_column::single(
        conn,
        "SELECT EXISTS (SELECT 1 FROM \"backup_sync_identity\" WHERE \"deviceID\" = ?1 "
        "AND \"relayRowForgotten\" = 1)",
        values(std::string(device))));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

}  // namespace quorvane_storage::backup_identity_rows

namespace quorvane_storage::backup_relay_behind {

// The row is the marker, not the table: an empty table still answers false.
StorageResult<bool> is_set(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_relay_behind"))) return false;
    auto found = QV_TRY(
        raw_column::single(conn, "SELECT EXISTS (SELECT 1 FROM \"backup_relay_behind\" WHERE \"id\" = 0)"));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

// `write` issues BEGIN IMMEDIATE, which SQLite refuses inside an open transaction, so call this
// outside one. Table and row land together.
StorageResult<void> set(Connection& conn) {
    return write(conn, [](Connection& c) -> StorageResult<void> {
        QV_TRY_VOID(c.execute_batch(
            "CREATE TABLE IF NOT EXISTS \"backup_relay_behind\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0))"));
        QV_TRY(c.execute("INSERT INTO \"backup_relay_behind\" (\"id\") VALUES (0) ON CONFLICT DO NOTHING"));
        return {};
    });
}

// Dropping the table takes the row with it, and `is_set` then answers false at its table check.
// Clearing twice is harmless.
StorageResult<void> clear(Connection& conn) {
    return conn.execute_batch("DROP TABLE IF EXISTS \"backup_relay_behind\"");
}

}  // namespace quorvane_storage::backup_relay_behind

namespace quorvane_storage::backup_history_rows {

// Both columns come back as stored, unconverted, so the caller must check their types. The order
// is unspecified.
StorageResult<std::vector<std::pair<Value, Value>>> record_keys(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"docType\", \"recordID\" FROM \"sync_record_meta\""));
    return collect<std::pair<Value, Value>>(stmt, [](const Row& row) -> StorageResult<std::pair<Value, Value>> {
        return std::pair<Value, Value>{raw_column::read(row, 0), raw_column::read(row, 1)};
    });
}

}  // namespace quorvane_storage::backup_history_rows
