/*
 * Holds ops in "sync_pushed" from keep() until they are read back or forgotten, so that they can
 * be sent again in the order they were first kept. keep() creates the table with its first op, and
 * the other functions treat a missing table as an empty one. Each row carries the head of its
 * latest keep() and a count of the times it was taken to be sent again. No function here opens a
 * transaction, so a caller that needs several steps to stand or fall together must hold one.
 */
#include "quorvane_storage/sync/pushed_rows.hpp"

#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::sync_pushed_rows {

StorageResult<void> keep(Connection& conn, std::span<const Pushed> ops, std::int64_t head) {
    if (ops.empty()) return {};
    QV_TRY(conn.execute_cached("CREATE TABLE IF NOT EXISTS \"sync_pushed\" (\"seq\" INTEGER PRIMARY KEY, "
                               "\"opID\" BLOB NOT NULL UNIQUE, \"body\" BLOB NOT NULL, \"head\" INTEGER NOT NULL, "
                               "\"sentAgain\" INTEGER NOT NULL DEFAULT 0)"));
    // An op kept again keeps its "seq", body and "sentAgain"; the upsert moves just its head. Kept
    // at head 5 and then at 9, it holds 9 and its old place in the order.
    auto stmt = QV_TRY(Statement::prepare(
        conn, "INSERT INTO \"sync_pushed\" (\"opID\",\"body\",\"head\") VALUES (?1,?2,?3) "
              "ON CONFLICT(\"opID\") DO UPDATE SET \"head\" = excluded.\"head\""));
    for (const auto& op : ops) {
        // SQLite refuses a bind on a statement that was stepped and not reset, so the reset opens
        // each pass.
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, op.op_id));
        QV_TRY_VOID(stmt.bind(2, op.body));
        QV_TRY_VOID(stmt.bind(3, head));
        QV_TRY(stmt.execute());
    }
    return {};
}

StorageResult<void> read_back(Connection& conn, std::span<const Bytes> op_ids) {
    if (op_ids.empty() || !QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return {};
    auto stmt = QV_TRY(Statement::prepare(conn, "DELETE FROM \"sync_pushed\" WHERE \"opID\" = ?1"));
    for (const auto& id : op_ids) {
        stmt.reset();
        QV_TRY_VOID(stmt.bind(1, id));
        QV_TRY(stmt.execute());
    }
    return {};
}

StorageResult<void> forget_all(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return {};
    QV_TRY(conn.execute("DELETE FROM \"sync_pushed\""));
    return {};
}

StorageResult<bool> any(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return false;
    const auto held = QV_TRY(raw_column::single(conn, "SELECT EXISTS (SELECT 1 FROM \"sync_pushed\")"));
    return held && std::holds_alternative<std::int64_t>(*held) && std::get<std::int64_t>(*held) != 0;
}

StorageResult<std::vector<Pushed>> take_to_send_again(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return std::vector<Pushed>{};
    // The count goes up on every row before the rows are read, so an op that has been through
    // three of these calls holds 3.
    QV_TRY(conn.execute("UPDATE \"sync_pushed\" SET \"sentAgain\" = \"sentAgain\" + 1"));
    return kept(conn);
}

// `most` is an inclusive lower bound: with 3, a row at 2 is left out and rows at 3 and 4 are
// counted.
StorageResult<std::int64_t> sent_again_at_least(Connection& conn, std::int64_t most) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return std::int64_t{0};
    const auto counted = QV_TRY(raw_column::single(
        conn, "SELECT COUNT(*) FROM \"sync_pushed\" WHERE \"sentAgain\" >= ?1", {Value(most)}));
    return counted && std::holds_alternative<std::int64_t>(*counted) ? std::get<std::int64_t>(*counted) : 0;
}

StorageResult<std::vector<Pushed>> kept(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return std::vector<Pushed>{};
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"opID\",\"body\" FROM \"sync_pushed\" ORDER BY \"seq\""));
    return collect<Pushed>(stmt, [](const Row& row) -> StorageResult<Pushed> {
        return Pushed{QV_TRY(raw_column::blob(row, 0)), QV_TRY(raw_column::blob(row, 1))};
    });
}

StorageResult<std::vector<Bytes>> kept_through(Connection& conn, std::int64_t position) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_pushed"))) return std::vector<Bytes>{};
    // An op that is also in the outbox is left out even when its head is reached. "sync_outbox"
    // must exist or the prepare fails, and its "opID" must stay NOT NULL: one NULL in the list
    // would make NOT IN match nothing.
    auto stmt = QV_TRY(Statement::prepare(
        conn, "SELECT \"opID\" FROM \"sync_pushed\" WHERE \"head\" <= ?1 AND \"opID\" NOT IN (SELECT \"opID\" FROM "
              "\"sync_outbox\")"));
    QV_TRY_VOID(stmt.bind(1, position));
    return collect<Bytes>(stmt, [](const Row& row) { return raw_column::blob(row, 0); });
}

}  // namespace quorvane_storage::sync_pushed_rows
