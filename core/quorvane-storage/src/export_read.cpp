/*
 * Reads all categories and then all entries, handing each decoded row to the visitor and listing
 * the rows that do not decode. Both reads go through each_row, which takes the select, the decoder
 * and the position of the appended "rowid".
 */
#include "quorvane_storage/export_read.hpp"

#include <string>

#include "entry_columns.hpp"

namespace quorvane_storage::export_read {

namespace {

// Each select list ends with the row's "rowid", which names a skipped row.
template <class Decode, class Emit>
StorageResult<void> each_row(Connection& conn, const std::string& sql, int rowid_column, Table table,
                             Decode&& decode, Emit&& emit, std::vector<Skipped>& skipped) {
    auto stmt = QV_TRY(Statement::prepare(conn, sql));
    while (QV_TRY(stmt.step())) {
        const Row row = stmt.row();
        auto decoded = decode(row);
        // A row that does not decode is noted and passed over, while a failing step ends the whole
        // read. The "rowid" may be unreadable too; the row is then listed without one.
        if (!decoded) {
            auto rowid = row.integer(rowid_column);
            skipped.push_back({table, rowid ? std::optional<std::int64_t>(*rowid) : std::nullopt});
            continue;
        }
        emit(std::move(decoded).value());
    }
    return {};
}

}  // namespace

StorageResult<std::vector<Skipped>> read(Connection& conn, const Visitor& visit) {
    std::vector<Skipped> skipped;
    QV_TRY_VOID(each_row(
        conn,
        "SELECT \"id\", \"name\", \"shortcut\", \"colorHex\", \"about\", \"rowid\" FROM \"category\" "
        "ORDER BY \"sortOrder\", \"name\" COLLATE " + std::string(categories::COLLATION),
        5, Table::Category, categories::decode_category, visit.category, skipped));
    // ENTRY_COLUMNS fills positions 0 to 17, which puts the "rowid" at 18.
    QV_TRY_VOID(each_row(
        conn,
        "SELECT " + std::string(repository::ENTRY_COLUMNS) + ", \"entry\".\"rowid\" FROM \"entry\" ORDER BY \"entry\".\"id\"",
        18, Table::Entry, repository::row_to_entry, visit.entry, skipped));
    return skipped;
}

}  // namespace quorvane_storage::export_read
