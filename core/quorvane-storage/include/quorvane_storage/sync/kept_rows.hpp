// The statements on "sync_join_kept": the notes whose local copy a join kept
// over the account's. Created by the first keep; the readers ask whether the
// table exists first (sync_tables::table_exists).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_kept_rows {

// Creates the table when missing, then adds the id (nothing when listed).
StorageResult<void> keep(Connection& conn, std::string_view record);
// Every "recordID" as stored, in the order read.
StorageResult<std::vector<Value>> ids(Connection& conn);
StorageResult<void> clear(Connection& conn);
StorageResult<std::int64_t> count(Connection& conn);
StorageResult<std::int64_t> count_of(Connection& conn, std::string_view record);
// One cached delete, run for each id in order.
StorageResult<void> forget_each(Connection& conn, const std::vector<std::string>& records);

}  // namespace quorvane_storage::sync_kept_rows
