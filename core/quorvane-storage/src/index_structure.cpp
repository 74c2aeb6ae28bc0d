/*
 * Copies the block of one row into a string the caller owns. A missing row and a NULL block both
 * give an empty string, not an error.
 */
#include "index_structure.hpp"

namespace quorvane_storage::detail {

StorageResult<std::string> index_structure(Connection& conn) {
    auto stmt =
        QV_TRY(conn.prepare_cached("SELECT \"block\" FROM \"entry_ft_data\" WHERE \"id\" = 10"));
    if (!QV_TRY(stmt->step())) return std::string();
    auto block = QV_TRY(stmt->row().optional_bytes(0));
    if (!block) return std::string();
    return std::string(block->begin(), block->end());
}

}  // namespace quorvane_storage::detail
