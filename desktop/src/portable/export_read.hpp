// Reading the whole notebook for an export. A row that does not decode is
// left out, named in the log by its row number and counted, so that one
// damaged note never holds the user's other notes hostage and the user still
// learns that the file is short.
#pragma once

#include <cstddef>

#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "portable/document.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

struct ExportRead {
    // The records in page form: categories in display order, entries in
    // ascending id order with every field.
    ExportDocument document;
    std::size_t skipped = 0;  // rows left out, of both tables
};

quorvane_support::Result<ExportRead, error::BridgeError> read_for_export(quorvane_storage::Connection& conn);

}  // namespace quorvane::portable
