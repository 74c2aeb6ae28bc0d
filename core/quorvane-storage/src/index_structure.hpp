// The full-text index's structure record, read as an opaque label: every
// change to the index, whoever makes it, gives the record new bytes.
#pragma once

#include <string>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::detail {

// Empty before the index holds anything.
StorageResult<std::string> index_structure(Connection& conn);

}  // namespace quorvane_storage::detail
