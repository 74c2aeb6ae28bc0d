// Reading the whole notebook for an export, one read transaction long. A row
// that does not decode is left out and named in the log by its row number,
// so that one damaged note never holds the user's other notes hostage.
#pragma once

#include <quorvane_storage/sqlite.hpp>

#include "error/bridge_error.hpp"
#include "portable/document.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// The document's records in page form: categories in display order, entries
// in ascending id order with every field.
quorvane_support::Result<ExportDocument, error::BridgeError> read_for_export(quorvane_storage::Connection& conn);

}  // namespace quorvane::portable
