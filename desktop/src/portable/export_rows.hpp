// The notebook's rows written to an export document as they are read: the
// read runs on the calling thread (inside its reading transaction), and the
// records are converted and written on a thread of their own, so that the
// two halves of an export, each about half its time, run side by side.
#pragma once

#include <cstddef>

#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "portable/document_writer.hpp"
#include "portable/export_notebook.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// Every category, then every entry that decodes, in reading order; the rows
// that do not are counted and named in the log. After the first failed
// write the rest of the rows are read but passed over, and that failure is
// the answer. `batch` records go over at a time.
quorvane_support::Result<ExportCounts, error::BridgeError> write_rows(
    quorvane_storage::Connection& conn, DocumentWriter& writer, std::size_t batch = 256);

}  // namespace quorvane::portable
