/*
 * Empties the entry, trash and category tables, each by one unconditional delete that returns the
 * statement's result; deleting the entries makes no trash copies here.
 */
#include "quorvane_storage/whole_notebook_rows.hpp"

namespace quorvane_storage::whole_notebook_rows {

StorageResult<std::int64_t> delete_entries(Connection& conn) { return conn.execute("DELETE FROM \"entry\""); }

StorageResult<std::int64_t> delete_trash(Connection& conn) { return conn.execute("DELETE FROM \"deleted_entry\""); }

StorageResult<std::int64_t> delete_categories(Connection& conn) { return conn.execute("DELETE FROM \"category\""); }

}  // namespace quorvane_storage::whole_notebook_rows
