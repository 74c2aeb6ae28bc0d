// An import's text read straight into the notebook's own types: each record
// is converted as the reader reaches it, so the document is never held as a
// tree beside the records made of it.
#pragma once

#include <string_view>

#include "error/bridge_error.hpp"
#include "portable/apply.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// The records of a whole, well-formed export. The failures and their order
// are those of reading the whole document first and then converting its
// categories and its entries in turn: a syntax or header fault, then the
// first category that does not convert, then the first entry.
quorvane_support::Result<ImportRecords, error::BridgeError> read_import_records(std::string_view text);

}  // namespace quorvane::portable
