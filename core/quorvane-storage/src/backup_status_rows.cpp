/*
 * Counts the rows of "entry" or "category", either all of them or those without a sync metadata
 * row of a given type. Both counts choose a fixed SQL text and share one reader.
 */
#include "quorvane_storage/sync/backup_status_rows.hpp"

#include "raw_column.hpp"

namespace quorvane_storage::backup_status_rows {

namespace {

// The table names are fixed here, never taken from a caller's text.
StorageResult<std::int64_t> status_counted(Connection& conn, std::string_view sql, const std::vector<Value>& params) {
    auto found = QV_TRY(raw_column::single(conn, sql, params));
    // A missing or non-integer answer counts as 0, while a failed query is returned as an error.
    if (!found || !std::holds_alternative<std::int64_t>(*found)) return std::int64_t{0};
    return std::get<std::int64_t>(*found);
}

}  // namespace

StorageResult<std::int64_t> count(Connection& conn, RecordTable table) {
    return status_counted(conn,
                          table == RecordTable::Entry ? "SELECT COUNT(*) FROM \"entry\"" : "SELECT COUNT(*) FROM \"category\"",
                          {});
}

StorageResult<std::int64_t> without_meta(Connection& conn, RecordTable table, std::int64_t doc_type) {
    // With entries a, b and c and metadata only for a, the answer is 2. Metadata of another
    // docType does not count, so doc_type has to be the one that belongs to the chosen table.
    static constexpr std::string_view kEntrySql =
        "SELECT COUNT(*) FROM \"entry\" AS r WHERE NOT EXISTS (SELECT 1 FROM \"sync_record_meta\" AS m "
        "WHERE m.\"docType\" = ?1 AND m.\"recordID\" = r.\"id\")";
    static constexpr std::string_view kCategorySql =
        "SELECT COUNT(*) FROM \"category\" AS r WHERE NOT EXISTS (SELECT 1 FROM \"sync_record_meta\" AS m "
        "WHERE m.\"docType\" = ?1 AND m.\"recordID\" = r.\"id\")";
    return status_counted(conn, table == RecordTable::Entry ? kEntrySql : kCategorySql, values(doc_type));
}

}  // namespace quorvane_storage::backup_status_rows
