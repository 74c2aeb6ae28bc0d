#include "sync/engine.hpp"

namespace quorvane::sync {

quorvane_storage::StorageResult<Probe> probe_tables(quorvane_storage::Connection& conn) {
    using quorvane_support::fail;
    auto stmt = quorvane_storage::Statement::prepare(
        conn,
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
        "('sync_state', 'sync_record_meta', 'sync_outbox', 'sync_conflict', 'sync_keyset')");
    if (!stmt) return fail(std::move(stmt).error());
    auto row = stmt->step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return fail(quorvane_storage::StorageError(quorvane_storage::NoRows{}));
    auto count = stmt->row().integer(0);
    if (!count) return fail(std::move(count).error());
    if (*count == 0) return Probe::Missing;
    if (*count == 5) return Probe::NoIdentity;
    return Probe::Damaged;
}

SyncResult<Probe> probe(quorvane_storage::Connection& conn) {
    auto probed = probe_tables(conn);
    if (!probed) return quorvane_support::fail(SyncError{false, probed.error().to_string()});
    return *probed;
}

}  // namespace quorvane::sync
