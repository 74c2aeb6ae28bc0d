/*
 * Streams the notebook's rows from a reader connection through a DocumentWriter into an export
 * file, committing it only once the document is closed.
 */
#include "portable/export_notebook.hpp"

#include "portable/document_writer.hpp"
#include "portable/export_rows.hpp"
#include "portable/files.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::portable {

namespace storage = quorvane_storage;
template <class T>
using BridgeResult = quorvane_support::Result<T, error::BridgeError>;

BridgeResult<ExportCounts> export_notebook(state::NotebookState& notebook, const std::filesystem::path& path,
                                           std::string exported_at) {
    auto file = QV_TRY(ExportFile::create(path));
    // The writer's callback refers to `file`, so `file` is declared first and outlives it.
    DocumentWriter writer(std::move(exported_at), [&file](std::string_view bytes) { return file.append(bytes); });
    auto counts = QV_TRY(notebook.with_reader([&writer](storage::Connection& conn) { return write_rows(conn, writer); }));
    // This writes the closing brackets, so it must precede the commit.
    QV_TRY_VOID(writer.finish());
    QV_TRY_VOID(file.commit());
    return counts;
}

}  // namespace quorvane::portable
