#include "portable/export_read.hpp"

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "error/conversions.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;
using error::BridgeError;

template <class Decode, class Emit>
quorvane_support::Result<void, BridgeError> each_row(storage::Connection& conn, const std::string& sql, int rowid_column,
                                                     diag::Word table, Decode&& decode, Emit&& emit) {
    auto stmt = storage::Statement::prepare(conn, sql);
    if (!stmt) return quorvane_support::fail(error::from_storage(stmt.error()));
    for (;;) {
        auto more = stmt->step();
        if (!more) return quorvane_support::fail(error::from_storage(more.error()));
        if (!*more) return {};
        auto row = stmt->row();
        auto decoded = decode(row);
        if (!decoded) {
            auto rowid = row.integer(rowid_column);
            diag::warn("export", "row_skipped",
                       {{"table", diag::Value::word(table)},
                        {"row", diag::Value::signed_(rowid ? *rowid : -1)}});
            continue;
        }
        emit(std::move(decoded).value());
    }
}

}  // namespace

quorvane_support::Result<ExportDocument, BridgeError> read_for_export(storage::Connection& conn) {
    ExportDocument doc;
    QV_TRY_VOID(each_row(
        conn,
        "SELECT \"id\", \"name\", \"shortcut\", \"colorHex\", \"about\", \"rowid\" FROM \"category\" "
        "ORDER BY \"sortOrder\", \"name\" COLLATE localizedCaseInsensitiveCompare",
        5, "category", [](const storage::Row& row) { return storage::categories::decode_category(row); },
        [&](storage::categories::Category c) { doc.categories.push_back(dto::to_json(dto::from_core(c))); }));
    QV_TRY_VOID(each_row(
        conn,
        "SELECT " + std::string(storage::repository::ENTRY_COLUMNS) + ", \"entry\".\"rowid\" FROM \"entry\" ORDER BY \"entry\".\"id\"",
        18, "entry", [](const storage::Row& row) { return storage::repository::row_to_entry(row); },
        [&](storage::repository::Entry e) { doc.entries.push_back(dto::to_json(dto::from_core(e))); }));
    return doc;
}

}  // namespace quorvane::portable
