/*
 * Carries the sync library's probe and its errors over into the desktop's types.
 */
#include "sync/engine.hpp"

namespace quorvane::sync {

SyncFailure desktop_error(const quorvane_sync::SyncError& error) {
    // The flag is true for a retired sync identity alone; other errors differ only in their text.
    return SyncFailure{error.is<quorvane_sync::SyncError::RetiredSyncIdentity>(), error.message()};
}

EngineResult<Probe> probe(quorvane_storage::Connection& conn) {
    auto probed = quorvane_sync::store::cursor::probe(conn);
    if (!probed) return quorvane_support::fail(desktop_error(probed.error()));
    return std::move(probed).value();
}

}  // namespace quorvane::sync
