/*
 * Remembers in one table which entries are conflict copies and of which original, and lists the
 * copies whose original still exists. The table is made by the first record, so the read looks for
 * it first and answers an empty list when it is absent.
 */
#include "quorvane_storage/own_copies.hpp"

#include "quorvane_storage/sync/tables.hpp"

namespace quorvane_storage::own_copies {

StorageResult<void> record(Connection& conn, std::string_view copy, std::string_view original) {
    QV_TRY(conn.execute("CREATE TABLE IF NOT EXISTS \"own_conflict_copy\" (\"copyID\" TEXT PRIMARY KEY NOT NULL, "
                        "\"originalID\" TEXT NOT NULL)"));
    // A copy gone from the notebook and the trash never comes back here.
    QV_TRY(conn.execute("DELETE FROM \"own_conflict_copy\" WHERE \"copyID\" NOT IN (SELECT \"id\" FROM \"entry\") "
                        "AND \"copyID\" NOT IN (SELECT \"id\" FROM \"deleted_entry\")"));
    // A copy recorded twice keeps its first original: copyID is the primary key, and OR IGNORE
    // drops the second row.
    QV_TRY(conn.execute("INSERT OR IGNORE INTO \"own_conflict_copy\" (\"copyID\", \"originalID\") VALUES (?1, ?2)",
                        values(std::string(copy), std::string(original))));
    return {};
}

StorageResult<std::vector<std::string>> live_copy_ids(Connection& conn) {
    if (!QV_TRY(sync_tables::table_exists(conn, "own_conflict_copy"))) return std::vector<std::string>{};
    // Here it is the original that must be in entry; a copy that itself lies in the trash is still
    // listed.
    auto stmt = QV_TRY(Statement::prepare(conn,
                                          "SELECT \"copyID\" FROM \"own_conflict_copy\" WHERE \"originalID\" IN "
                                          "(SELECT \"id\" FROM \"entry\") ORDER BY \"copyID\" ASC"));
    return collect<std::string>(stmt, [](const Row& row) -> StorageResult<std::string> { return row.text(0); });
}

}  // namespace quorvane_storage::own_copies
