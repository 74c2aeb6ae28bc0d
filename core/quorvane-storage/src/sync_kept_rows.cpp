/*
 * Maintains a set of record ids in the table "sync_join_kept". keep() creates the table when
 * needed; the other queries do not, and fail if it is absent. Ids are added and removed as text
 * but listed as raw values.
 */
#include "quorvane_storage/sync/kept_rows.hpp"

#include "raw_column.hpp"

namespace quorvane_storage::sync_kept_rows {

namespace {

// COUNT(*) yields one integer row, so the NoRows error only guards against a query of another
// shape.
StorageResult<std::int64_t> kept_count(Connection& conn, std::string_view sql, const std::vector<Value>& params) {
    auto n = QV_TRY(raw_column::single(conn, sql, params));
    if (!n || !std::holds_alternative<std::int64_t>(*n)) return quorvane_support::fail(StorageError(NoRows{}));
    return std::get<std::int64_t>(*n);
}

}  // namespace

StorageResult<void> keep(Connection& conn, std::string_view record) {
    QV_TRY(conn.execute("CREATE TABLE IF NOT EXISTS \"sync_join_kept\" (\"recordID\" TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID"));
    // Keeping the same record twice leaves one row and is no error.
    QV_TRY(conn.execute("INSERT OR IGNORE INTO \"sync_join_kept\" (\"recordID\") VALUES (?1)", values(std::string(record))));
    return {};
}

// The query sets no order, so callers must not rely on one.
StorageResult<std::vector<Value>> ids(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"recordID\" FROM \"sync_join_kept\""));
    return collect<Value>(stmt, [](const Row& row) -> StorageResult<Value> { return raw_column::read(row, 0); });
}

StorageResult<void> clear(Connection& conn) {
    QV_TRY(conn.execute("DELETE FROM \"sync_join_kept\""));
    return {};
}

StorageResult<std::int64_t> count(Connection& conn) {
    return kept_count(conn, "SELECT COUNT(*) FROM \"sync_join_kept\"", {});
}

// The primary key limits the answer to 0 or 1.
StorageResult<std::int64_t> count_of(Connection& conn, std::string_view record) {
    return kept_count(conn, "SELECT COUNT(*) FROM \"sync_join_kept\" WHERE \"recordID\" = ?1", values(std::string(record)));
}

StorageResult<void> forget_each(Connection& conn, const std::vector<std::string>& records) {
    // With nothing to forget, it returns before preparing, so an empty list succeeds even when the
    // table does not exist.
    if (records.empty()) return {};
    auto stmt = QV_TRY(conn.prepare_cached("DELETE FROM \"sync_join_kept\" WHERE \"recordID\" = ?1"));
    for (const auto& record : records) {
        // The previous run must be reset before a new id can be bound. Ids that are not in the
        // table delete nothing and are no error.
        stmt->reset();
        QV_TRY_VOID(stmt->bind(1, record));
        QV_TRY(stmt->execute());
    }
    return {};
}

}  // namespace quorvane_storage::sync_kept_rows
