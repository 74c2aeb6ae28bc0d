/*
 * Collects a whole storage read in memory, turning each category and entry into page JSON as the
 * read hands it over, then logs and counts the rows the read reports as skipped; if the read
 * itself fails, the partly filled document is dropped and only the converted error comes back.
 */
#include "portable/export_read.hpp"

#include <quorvane_storage/export_read.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "error/conversions.hpp"

namespace quorvane::portable {

namespace storage = quorvane_storage;
using error::BridgeError;

quorvane_support::Result<ExportRead, BridgeError> read_for_export(storage::Connection& conn) {
    ExportRead out;
    auto& doc = out.document;
    auto skipped = storage::export_read::read(
        conn, {[&](storage::categories::Category c) { doc.categories.push_back(dto::to_json(dto::from_core(c))); },
               [&](storage::repository::Entry e) { doc.entries.push_back(dto::to_json(dto::from_core(e))); }});
    if (!skipped) return quorvane_support::fail(error::from_storage(skipped.error()));
    for (const auto& row : *skipped) {
        const bool category = row.table == storage::export_read::Table::Category;
        // One line goes out per row, with -1 standing in when the read could not give a row
        // number.
        diag::warn("export", "row_skipped",
                   {{"table", diag::Value::word(category ? diag::Word("category") : diag::Word("entry"))},
                    {"row", diag::Value::signed_(row.rowid.value_or(-1))}});
    }
    out.skipped = skipped->size();
    if (out.skipped > 0) diag::warn("export", "rows_skipped", {{"count", diag::Value::count(out.skipped)}});
    return out;
}

}  // namespace quorvane::portable
