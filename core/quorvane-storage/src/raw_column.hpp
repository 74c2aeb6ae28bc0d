// Column reads for the sync tables' statements, whose callers decode the
// values themselves: a value as SQLite holds it, and a blob that must be one.
#pragma once

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::raw_column {

// The value as stored: NULL, integer, real, text (its bytes, whatever they
// are) or blob.
Value read(const Row& row, int index);

// A BLOB (an empty one included); any other storage class is the column's
// type error.
StorageResult<Bytes> blob(const Row& row, int index);

// Runs `sql` with `params`, expecting at most one row, and answers that
// row's first column as stored; none when there is no row.
StorageResult<std::optional<Value>> single(Connection& conn, std::string_view sql,
                                           const std::vector<Value>& params = {});

}  // namespace quorvane_storage::raw_column
