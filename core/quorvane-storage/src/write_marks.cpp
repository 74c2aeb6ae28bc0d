/*
 * Marks the database's state by two counters: rows changed through this connection, and SQLite's
 * data_version, which moves when another connection commits a change.
 */
#include "quorvane_storage/write_marks.hpp"

#include <sqlite3.h>

namespace quorvane_storage::write_marks {

StorageResult<WriteMark> now(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "PRAGMA data_version"));
    const bool row = QV_TRY(stmt.step());
    if (!row) return quorvane_support::fail(StorageError(NoRows{}));
    const std::int64_t others = QV_TRY(stmt.row().integer(0));
    return WriteMark{sqlite3_total_changes64(conn.handle()), others};
}

}  // namespace quorvane_storage::write_marks
