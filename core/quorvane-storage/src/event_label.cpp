/*
 * Keeps a single label in a table that the first set creates. The table's check admits no id but
 * 0, so a later set replaces the label instead of adding a row.
 */
#include "quorvane_storage/event_label.hpp"

namespace quorvane_storage::event_label {

StorageResult<void> set(Connection& conn, std::string_view label) {
    QV_TRY_VOID(conn.execute_batch("CREATE TABLE IF NOT EXISTS \"backup_event_label\" ("
                                   "\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 0), \"label\" TEXT NOT NULL)"));
    QV_TRY(conn.execute("INSERT INTO \"backup_event_label\" (\"id\", \"label\") VALUES (0, ?1) "
                        "ON CONFLICT (\"id\") DO UPDATE SET \"label\" = excluded.\"label\"",
                        {Value{std::string(label)}}));
    return {};
}

StorageResult<std::optional<std::string>> get(Connection& conn) {
    // Reading does not create the table: where it does not exist the prepare fails, and that error
    // is returned, not an empty value.
    auto stmt = QV_TRY(Statement::prepare(conn, "SELECT \"label\" FROM \"backup_event_label\" WHERE \"id\" = 0"));
    return first_row<std::string>(stmt, [](const Row& row) { return row.text(0); });
}

}  // namespace quorvane_storage::event_label
