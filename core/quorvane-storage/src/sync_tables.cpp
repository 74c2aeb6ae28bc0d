#include "quorvane_storage/sync_tables.hpp"

namespace quorvane_storage::sync_tables {

StorageResult<std::int64_t> core_present(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(
        conn,
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
        "('sync_state', 'sync_record_meta', 'sync_outbox', 'sync_conflict', 'sync_keyset')"));
    auto counted = QV_TRY(first_row<std::int64_t>(stmt, [](const Row& row) { return row.integer(0); }));
    if (!counted) return quorvane_support::fail(StorageError(NoRows{}));
    return *counted;
}

}  // namespace quorvane_storage::sync_tables
