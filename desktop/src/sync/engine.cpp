#include "sync/engine.hpp"

namespace quorvane::sync {

SyncError desktop_error(const quorvane_sync::SyncError& error) {
    return SyncError{error.is<quorvane_sync::SyncError::RetiredSyncIdentity>(), error.message()};
}

SyncResult<Probe> probe(quorvane_storage::Connection& conn) {
    auto probed = quorvane_sync::store::cursor::probe(conn);
    if (!probed) return quorvane_support::fail(desktop_error(probed.error()));
    return std::move(probed).value();
}

}  // namespace quorvane::sync
