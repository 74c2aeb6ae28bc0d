/*
 * Keeps one fingerprint in the single-row table "sync_machine" and looks up the path of the main
 * database file. replace() creates the table on demand, and read() gives an empty result when the
 * table or its row is absent, as after drop().
 */
#include "quorvane_storage/sync/machine_row.hpp"

#include <sqlite3.h>

#include "quorvane_storage/sync/tables.hpp"
#include "raw_column.hpp"

namespace quorvane_storage::sync_machine_row {

StorageResult<std::optional<Value>> read(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "sync_machine"))) return std::optional<Value>{};
    return raw_column::single(conn, "SELECT \"fingerprint\" FROM \"sync_machine\" WHERE \"id\" = 0");
}

StorageResult<void> replace(Connection& conn, const Bytes& fingerprint) {
    // The CHECK admits only id 0, so the table cannot hold a second row, and the REPLACE below
    // overwrites the earlier fingerprint.
    QV_TRY(conn.execute("CREATE TABLE IF NOT EXISTS \"sync_machine\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), "
                        "\"fingerprint\" BLOB NOT NULL)"));
    QV_TRY(conn.execute("INSERT OR REPLACE INTO \"sync_machine\" (\"id\",\"fingerprint\") VALUES (0,?1)",
                        {Value{fingerprint}}));
    return {};
}

StorageResult<void> drop(Connection& conn) {
    QV_TRY(conn.execute("DROP TABLE IF EXISTS \"sync_machine\""));
    return {};
}

// SQLite gives an empty name for an in-memory or temporary database; that and a null both become
// nullopt.
std::optional<std::string> main_file(Connection& conn) {
    const char* path = sqlite3_db_filename(conn.handle(), "main");
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

}  // namespace quorvane_storage::sync_machine_row
