// The statements of the operations that empty a notebook's rows at once (a
// replacement by an account, removing the notes behind sync): every entry,
// every trashed entry, every category, each counted. The full-text index
// follows the entry rows through its triggers. Nothing here opens a
// transaction.
#pragma once

#include <cstdint>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::whole_notebook_rows {

// DELETE FROM "entry"; the rows deleted.
StorageResult<std::int64_t> delete_entries(Connection& conn);
// DELETE FROM "deleted_entry"; the rows deleted.
StorageResult<std::int64_t> delete_trash(Connection& conn);
// DELETE FROM "category"; the rows deleted.
StorageResult<std::int64_t> delete_categories(Connection& conn);

}  // namespace quorvane_storage::whole_notebook_rows
