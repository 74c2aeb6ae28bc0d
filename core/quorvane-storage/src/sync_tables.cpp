#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::sync_tables {

namespace {

// In the order they are created.
constexpr std::string_view CORE_CREATES[] = {
    "CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"deviceID\" TEXT NOT NULL, "
    "\"hlc\" BLOB NOT NULL, \"cursor\" TEXT NOT NULL DEFAULT '', \"generation\" INTEGER NOT NULL DEFAULT 0, "
    "\"watermark\" INTEGER NOT NULL DEFAULT 0, \"relayDevice\" TEXT, \"pushedDeleteHead\" INTEGER NOT NULL "
    "DEFAULT 0, \"sealedGeneration\" INTEGER, \"cursorOp\" BLOB, \"mergedBackAt\" INTEGER)",
    "CREATE TABLE \"sync_record_meta\" (\"docType\" INTEGER NOT NULL, \"recordID\" TEXT NOT NULL, "
    "\"createdMS\" INTEGER NOT NULL, \"deletedStamp\" BLOB, \"versions\" BLOB NOT NULL, "
    "\"carriedAtWatermark\" INTEGER, \"carriedAtMS\" INTEGER, PRIMARY KEY (\"docType\", \"recordID\"))",
    "CREATE TABLE \"sync_outbox\" (\"seq\" INTEGER PRIMARY KEY, \"opID\" BLOB NOT NULL UNIQUE, "
    "\"body\" BLOB NOT NULL, \"enqueuedAt\" TEXT NOT NULL)",
    "CREATE TABLE \"sync_conflict\" (\"copyID\" TEXT PRIMARY KEY, \"originalID\" TEXT NOT NULL, "
    "\"createdHLC\" BLOB NOT NULL, \"reason\" TEXT NOT NULL DEFAULT 'text', \"text\" TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE \"sync_keyset\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"generation\" INTEGER NOT NULL, "
    "\"body\" BLOB NOT NULL, \"updatedAt\" TEXT NOT NULL)",
    "CREATE INDEX \"sync_outbox_on_seq\" ON \"sync_outbox\"(\"seq\")",
};

struct StateColumnText {
    std::string_view name;
    std::string_view definition;
};

StateColumnText state_column_text(StateColumn column) noexcept {
    switch (column) {
        case StateColumn::PushedDeleteHead:
            return {"pushedDeleteHead", "\"pushedDeleteHead\" INTEGER NOT NULL DEFAULT 0"};
        case StateColumn::SealedGeneration: return {"sealedGeneration", "\"sealedGeneration\" INTEGER"};
        case StateColumn::CursorOp: return {"cursorOp", "\"cursorOp\" BLOB"};
        case StateColumn::MergedBackAt: break;
    }
    return {"mergedBackAt", "\"mergedBackAt\" INTEGER"};
}

StorageResult<std::int64_t> counted(Connection& conn, std::string_view sql, const std::vector<Value>& params) {
    auto stmt = QV_TRY(conn.prepare_cached(sql));
    QV_TRY_VOID(stmt->bind_all(params));
    auto n = QV_TRY(first_row<std::int64_t>(*stmt, [](const Row& row) { return row.integer(0); }));
    if (!n) return quorvane_support::fail(StorageError(NoRows{}));
    return *n;
}

}  // namespace

StorageResult<std::int64_t> core_present(Connection& conn) {
    return counted(conn,
                   "SELECT COUNT(*) FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" IN "
                   "('sync_state','sync_record_meta','sync_outbox','sync_conflict','sync_keyset')",
                   {});
}

StorageResult<void> create_core(Connection& conn) {
    for (const auto sql : CORE_CREATES) QV_TRY(conn.execute(sql));
    return {};
}

StorageResult<bool> table_exists(Connection& conn, std::string_view name) {
    const auto n = QV_TRY(counted(conn, "SELECT COUNT(*) FROM sqlite_master WHERE \"type\" = 'table' AND \"name\" = ?1",
                                  values(std::string(name))));
    return n == 1;
}

StorageResult<bool> state_has_column(Connection& conn, StateColumn column) {
    const auto n = QV_TRY(counted(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('sync_state') WHERE \"name\" = ?1)",
                                  values(std::string(state_column_text(column).name))));
    return n != 0;
}

StorageResult<void> add_state_column(Connection& conn, StateColumn column) {
    std::string sql = "ALTER TABLE \"sync_state\" ADD COLUMN ";
    sql.append(state_column_text(column).definition);
    QV_TRY(conn.execute(sql));
    return {};
}

StorageResult<bool> meta_has_carried_ms(Connection& conn) {
    const auto n = QV_TRY(counted(
        conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('sync_record_meta') WHERE \"name\" = 'carriedAtMS')", {}));
    return n != 0;
}

StorageResult<void> add_meta_carried_ms(Connection& conn) {
    QV_TRY(conn.execute("ALTER TABLE \"sync_record_meta\" ADD COLUMN \"carriedAtMS\" INTEGER"));
    return {};
}

}  // namespace quorvane_storage::sync_tables
