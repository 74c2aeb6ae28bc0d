/*
 * Takes sync out of a notebook and keeps the few facts that must outlive it. state_identity()
 * reads the device identity out of "sync_state", so it has to run before drop_sync_tables()
 * removes that table. The retired identities and the shared-before mark live in tables of their
 * own that the reset does not drop. ensure_identities() must have run before retire() or
 * forget_relay_row(), as neither creates the table it writes to.
 */
#include "quorvane_storage/sync/reset_rows.hpp"

#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::sync_reset_rows {

namespace {

// The reset's order: the state first, so that a notebook interrupted between
// two drops (outside a transaction) no longer reads as installed; the
// outbox's kept figures before the outbox, so that none outlives it.
constexpr std::string_view RESET_DROPS[] = {
    "DROP TABLE IF EXISTS \"sync_state\"",      "DROP TABLE IF EXISTS \"sync_outbox_count\"",
    "DROP TABLE IF EXISTS \"sync_outbox_category\"", "DROP TABLE IF EXISTS \"sync_record_meta\"",
    "DROP TABLE IF EXISTS \"sync_outbox\"",     "DROP TABLE IF EXISTS \"sync_conflict\"",
    "DROP TABLE IF EXISTS \"sync_keyset\"",     "DROP TABLE IF EXISTS \"backup_account\"",
    "DROP TABLE IF EXISTS \"sync_text_held\"",  "DROP TABLE IF EXISTS \"sync_join_kept\"",
    "DROP TABLE IF EXISTS \"sync_merge_import\"", "DROP TABLE IF EXISTS \"sync_merge_import_head\"",
    "DROP TABLE IF EXISTS \"sync_pushed\"",     "DROP TABLE IF EXISTS \"sync_read_op\"",
};

StorageResult<bool> reset_state_has(Connection& conn, std::string_view column) {
    auto found = QV_TRY(raw_column::single(
        conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('sync_state') WHERE \"name\" = ?1)",
        values(std::string(column))));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

}  // namespace

StorageResult<std::optional<std::pair<Value, Value>>> state_identity(Connection& conn) {
    // The columns are looked up first because SQLite can read an unknown name in double quotes as
    // a string literal, which would pass the column's own name off as a value. A missing column is
    // selected as NULL, so the pair keeps its shape.
    const bool device = QV_TRY(reset_state_has(conn, "deviceID"));
    const bool relay = QV_TRY(reset_state_has(conn, "relayDevice"));
    std::string sql = "SELECT ";
    // The cast gives text for a value stored under another type, and a NULL stays NULL.
    sql += device ? "CAST(\"deviceID\" AS TEXT)" : "NULL";
    sql += ", ";
    sql += relay ? "CAST(\"relayDevice\" AS TEXT)" : "NULL";
    // A layout that lost its key still names this device when it holds a
    // single row; with more rows none of them is known to be this one's.
    const bool keyed = QV_TRY(reset_state_has(conn, "id"));
    // Two rows are enough to tell a single row from several, so the rest of the table is not read.
    sql += keyed ? " FROM \"sync_state\" WHERE \"id\" = 0" : " FROM \"sync_state\" LIMIT 2";
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    using Identity = std::pair<Value, Value>;
    auto rows = QV_TRY(collect<Identity>(stmt, [](const Row& row) -> StorageResult<Identity> {
        return Identity{raw_column::read(row, 0), raw_column::read(row, 1)};
    }));
    // No row and more than one row give the same empty answer. A missing "sync_state" is
    // different: the prepare above fails.
    if (rows.empty() || rows.size() > 1) return std::optional<Identity>{};
    return std::optional<Identity>{std::move(rows.front())};
}

StorageResult<void> drop_sync_tables(Connection& conn) {
    // The kept count's triggers on "entry" and "category" name the metadata
    // table, so they go before it does.
    QV_TRY_VOID(sync_tables::drop_unseeded_count(conn));
    // Each drop runs on its own and the first failure ends the loop, so the drops are all or
    // nothing just when the caller holds a transaction.
    for (const auto sql : RESET_DROPS) QV_TRY_VOID(conn.execute_batch(std::string(sql)));
    return {};
}

StorageResult<void> ensure_identities(Connection& conn) {
    return conn.execute_batch(
        "CREATE TABLE IF NOT EXISTS \"backup_sync_identity\" (\"deviceID\" TEXT PRIMARY KEY NOT NULL, "
        "\"retired\" INTEGER NOT NULL DEFAULT 0, \"relayRowForgotten\" INTEGER NOT NULL DEFAULT 0)");
}

StorageResult<void> retire(Connection& conn, std::string_view device) {
    // The upsert touches one flag: a device whose "relayRowForgotten" is already 1 ends with both
    // at 1, whichever of the two calls came first.
    QV_TRY(conn.execute("INSERT INTO \"backup_sync_identity\" (\"deviceID\", \"retired\") VALUES (?1, 1) "
                        "ON CONFLICT (\"deviceID\") DO UPDATE SET \"retired\" = 1",
                        values(std::string(device))));
    return {};
}

StorageResult<void> forget_relay_row(Connection& conn, std::string_view device) {
    QV_TRY(conn.execute("INSERT INTO \"backup_sync_identity\" (\"deviceID\", \"relayRowForgotten\") VALUES (?1, 1) "
                        "ON CONFLICT (\"deviceID\") DO UPDATE SET \"relayRowForgotten\" = 1",
                        values(std::string(device))));
    return {};
}

StorageResult<void> mark_shared_before(Connection& conn) {
    // The CHECK allows the id 0 alone, so the table holds one row at most and marking a second
    // time changes nothing.
    QV_TRY_VOID(conn.execute_batch(
        "CREATE TABLE IF NOT EXISTS \"backup_shared_before\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0))"));
    QV_TRY(conn.execute("INSERT INTO \"backup_shared_before\" (\"id\") VALUES (0) ON CONFLICT DO NOTHING"));
    return {};
}

StorageResult<bool> shared_before_marked(Connection& conn) {
    // A missing table and an empty one both mean not marked.
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_shared_before"))) return false;
    auto found = QV_TRY(
        raw_column::single(conn, "SELECT EXISTS (SELECT 1 FROM \"backup_shared_before\" WHERE \"id\" = 0)"));
    return found && std::holds_alternative<std::int64_t>(*found) && std::get<std::int64_t>(*found) != 0;
}

StorageResult<void> drop_shared_before(Connection& conn) {
    return conn.execute_batch("DROP TABLE IF EXISTS \"backup_shared_before\"");
}

}  // namespace quorvane_storage::sync_reset_rows
