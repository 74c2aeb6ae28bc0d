// The tables the sync engine keeps beside the notebook's own in the same file.
#pragma once

#include <cstdint>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_tables {

// "sync_state", "sync_record_meta", "sync_outbox", "sync_conflict" and
// "sync_keyset": an installed engine has all of them.
inline constexpr std::int64_t CORE_TABLES = 5;

// How many of the core tables the file holds, 0 to CORE_TABLES.
StorageResult<std::int64_t> core_present(Connection& conn);

}  // namespace quorvane_storage::sync_tables
