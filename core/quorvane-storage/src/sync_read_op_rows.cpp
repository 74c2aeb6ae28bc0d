#include "quorvane_storage/sync/read_op_rows.hpp"

#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::sync_read_op_rows {

StorageResult<std::vector<std::optional<std::int64_t>>> positions_of(Connection& conn, std::span<const Bytes> op_ids) {
    std::vector<std::optional<std::int64_t>> out(op_ids.size());
    if (op_ids.empty() || !QV_TRY(sync_tables::table_exists(conn, "sync_read_op"))) return out;
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"position\" FROM \"sync_read_op\" WHERE \"opID\" = ?1"));
    for (std::size_t i = 0; i < op_ids.size(); ++i) {
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, op_ids[i]));
        out[i] = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
    }
    return out;
}

StorageResult<void> record(Connection& conn, std::span<const ReadAt> ops) {
    if (ops.empty()) return {};
    QV_TRY(conn.execute_cached("CREATE TABLE IF NOT EXISTS \"sync_read_op\" (\"opID\" BLOB PRIMARY KEY, "
                               "\"position\" INTEGER NOT NULL) WITHOUT ROWID"));
    auto stmt = QV_TRY(Statement::prepare(
        conn, "INSERT OR REPLACE INTO \"sync_read_op\" (\"opID\",\"position\") VALUES (?1,?2)"));
    for (const auto& op : ops) {
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, op.op_id));
        QV_TRY_VOID(stmt.bind(2, op.position));
        QV_TRY(stmt.execute());
    }
    return {};
}

StorageResult<void> forget_through(Connection& conn, std::int64_t position) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_read_op"))) return {};
    QV_TRY(conn.execute("DELETE FROM \"sync_read_op\" WHERE \"position\" <= ?1", values(position)));
    return {};
}

StorageResult<void> forget_all(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_read_op"))) return {};
    QV_TRY(conn.execute("DELETE FROM \"sync_read_op\""));
    return {};
}

}  // namespace quorvane_storage::sync_read_op_rows
