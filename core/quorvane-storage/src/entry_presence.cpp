/*
 * Looks an id up in "entry" by selecting a constant, so a hit is simply a step that yields a row.
 */
#include "quorvane_storage/entry_presence.hpp"

namespace quorvane_storage::entry_presence {

StorageResult<bool> holds_row(Connection& conn, const domain::Uuid& id) {
    auto stmt = QV_TRY(conn.prepare_cached("SELECT 1 FROM \"entry\" WHERE \"id\" = ?1"));
    QV_TRY_VOID(stmt->bind(1, id.text()));
    return stmt->step();
}

}  // namespace quorvane_storage::entry_presence
