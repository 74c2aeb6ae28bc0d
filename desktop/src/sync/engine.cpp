#include "sync/engine.hpp"

#include <quorvane_storage/sync_tables.hpp>

namespace quorvane::sync {

quorvane_storage::StorageResult<Probe> probe_tables(quorvane_storage::Connection& conn) {
    namespace sync_tables = quorvane_storage::sync_tables;
    const auto present = QV_TRY(sync_tables::core_present(conn));
    if (present == 0) return Probe::Missing;
    if (present == sync_tables::CORE_TABLES) return Probe::NoIdentity;
    return Probe::Damaged;
}

SyncResult<Probe> probe(quorvane_storage::Connection& conn) {
    auto probed = probe_tables(conn);
    if (!probed) return quorvane_support::fail(SyncError{false, probed.error().to_string()});
    return *probed;
}

}  // namespace quorvane::sync
