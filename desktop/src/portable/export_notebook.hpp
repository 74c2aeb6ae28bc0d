// Writing the whole notebook to an export file, a record at a time as it is
// read. A row that does not decode is left out, named in the log by its row
// number and counted, so that one damaged note never holds the user's other
// notes hostage and the user still learns that the file is short.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::portable {

struct ExportCounts {
    std::size_t notes = 0;
    std::size_t categories = 0;
    std::size_t skipped = 0;  // rows left out, of both tables
};

// Categories in display order, then entries in ascending id order with every
// field, read in one reading transaction and written through the file's
// temporary sibling: the file at `path` is replaced only by a whole export.
quorvane_support::Result<ExportCounts, error::BridgeError> export_notebook(state::NotebookState& notebook,
                                                                           const std::filesystem::path& path,
                                                                           std::string exported_at);

}  // namespace quorvane::portable
