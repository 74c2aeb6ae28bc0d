/*
 * Reads entries through LEAN_ENTRY_COLUMNS, either the whole table reduced to ids and times or
 * full Entry values for chosen ids. Both decode with Malformed::Report, and a decoding error ends
 * the read and discards what was gathered.
 */
#include "quorvane_storage/lean_entries.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "entry_columns.hpp"

namespace quorvane_storage::lean_entries {

namespace {

// rest follows the table name directly, so it must bring its own leading space.
std::string lean_select(std::string_view rest) {
    std::string sql = "SELECT ";
    sql += repository::LEAN_ENTRY_COLUMNS;
    sql += " FROM \"entry\"";
    sql += rest;
    return sql;
}

}  // namespace

StorageResult<std::vector<EntryTimes>> all_times(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, lean_select(" ORDER BY \"id\" ASC")));
    std::vector<EntryTimes> times;
    for (;;) {
        if (!QV_TRY(stmt.step())) break;
        repository::Entry entry = QV_TRY(repository::decode_entry(stmt.row(), repository::Malformed::Report));
        times.push_back(EntryTimes{std::move(entry.id), entry.createdAt, entry.updatedAt});
    }
    return times;
}

// Rows are appended as read_by_ids delivers them and are not matched back to positions in ids. The
// SQL is built once and reused by later calls.
StorageResult<std::vector<repository::Entry>> fetch_many(Connection& conn, std::span<const Uuid> ids) {
    static const std::string sql = lean_select(repository::detail::ids_among());
    std::vector<repository::Entry> out;
    QV_TRY_VOID(repository::detail::read_by_ids(conn, sql, ids, [&](const Row& row) -> StorageResult<void> {
        out.push_back(QV_TRY(repository::decode_entry(row, repository::Malformed::Report)));
        return {};
    }));
    return out;
}

}  // namespace quorvane_storage::lean_entries
