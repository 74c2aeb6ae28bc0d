// Whether the notebook holds a live row for an entry, without reading it.
#pragma once

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::entry_presence {

StorageResult<bool> holds_row(Connection& conn, const domain::Uuid& id);

}  // namespace quorvane_storage::entry_presence
