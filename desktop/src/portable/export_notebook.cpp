#include "portable/export_notebook.hpp"

#include <optional>

#include <quorvane_storage/export_read.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "error/conversions.hpp"
#include "portable/document_writer.hpp"
#include "portable/files.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::portable {

namespace storage = quorvane_storage;
using error::BridgeError;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

namespace {

// The read hands rows over one at a time and cannot be stopped from inside;
// after the first failed write the remaining rows are passed over and that
// failure is the answer.
BridgeResult<ExportCounts> write_rows(storage::Connection& conn, DocumentWriter& writer) {
    ExportCounts counts;
    std::optional<BridgeError> failed;
    auto keep = [&](BridgeResult<void> written, std::size_t& count) {
        if (!written) {
            failed = written.error();
        } else {
            ++count;
        }
    };
    auto skipped = storage::export_read::read(
        conn, {[&](storage::categories::Category c) {
                   if (!failed) keep(writer.category(dto::to_json(dto::from_core(c))), counts.categories);
               },
               [&](storage::repository::Entry e) {
                   if (!failed) keep(writer.entry(dto::to_json(dto::from_core(std::move(e)))), counts.notes);
               }});
    if (!skipped) return quorvane_support::fail(error::from_storage(skipped.error()));
    if (failed) return quorvane_support::fail(*failed);
    for (const auto& row : *skipped) {
        const bool category = row.table == storage::export_read::Table::Category;
        diag::warn("export", "row_skipped",
                   {{"table", diag::Value::word(category ? diag::Word("category") : diag::Word("entry"))},
                    {"row", diag::Value::signed_(row.rowid.value_or(-1))}});
    }
    counts.skipped = skipped->size();
    if (counts.skipped > 0) diag::warn("export", "rows_skipped", {{"count", diag::Value::count(counts.skipped)}});
    return counts;
}

}  // namespace

BridgeResult<ExportCounts> export_notebook(state::NotebookState& notebook, const std::filesystem::path& path,
                                           std::string exported_at) {
    auto file = QV_TRY(ExportFile::create(path));
    DocumentWriter writer(std::move(exported_at), [&file](std::string_view bytes) { return file.append(bytes); });
    auto counts = QV_TRY(notebook.with_reader([&writer](storage::Connection& conn) { return write_rows(conn, writer); }));
    QV_TRY_VOID(writer.finish());
    QV_TRY_VOID(file.commit());
    return counts;
}

}  // namespace quorvane::portable
