/*
 * Keeps one sealed blob per account in a table that the first put creates. Because the table may
 * not be there yet, get and forget ask for it first and treat its absence as having nothing
 * stored.
 */
#include "quorvane_storage/sync/backup_newest_recovery_rows.hpp"

#include <string>

#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::backup_newest_recovery_rows {

StorageResult<void> put(Connection& conn, std::string_view account, const Bytes& sealed) {
    // Runs on every put and does nothing once the table stands; if the caller's transaction rolls
    // back, the next put makes it again.
    QV_TRY(conn.execute("CREATE TABLE IF NOT EXISTS \"backup_newest_recovery\" (\"account\" TEXT PRIMARY KEY NOT "
                        "NULL, \"sealed\" BLOB NOT NULL)"));
    // The last put wins: the old blob is overwritten without any comparison of the two.
    QV_TRY(conn.execute("INSERT INTO \"backup_newest_recovery\" (\"account\", \"sealed\") VALUES (?1, ?2) ON "
                        "CONFLICT (\"account\") DO UPDATE SET \"sealed\" = excluded.\"sealed\"",
                        values(std::string(account), sealed)));
    return {};
}

StorageResult<std::optional<Bytes>> get(Connection& conn, std::string_view account) {
    // A missing table and an account without a row give the same empty answer; preparing the
    // SELECT without the table would fail instead.
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_newest_recovery"))) return std::optional<Bytes>{};
    auto stmt = QV_TRY(
        Statement::prepare(conn, "SELECT \"sealed\" FROM \"backup_newest_recovery\" WHERE \"account\" = ?1"));
    QV_TRY_VOID(stmt.bind(1, account));
    return first_row<Bytes>(stmt, [](const Row& row) { return raw_column::blob(row, 0); });
}

StorageResult<void> forget(Connection& conn, std::string_view account) {
    if (!QV_TRY(sync_tables::table_exists(conn, "backup_newest_recovery"))) return {};
    QV_TRY(conn.execute("DELETE FROM \"backup_newest_recovery\" WHERE \"account\" = ?1",
                        values(std::string(account))));
    return {};
}

}  // namespace quorvane_storage::backup_newest_recovery_rows
