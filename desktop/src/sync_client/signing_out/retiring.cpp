/*
 * Joins the backup binding and the sync row, read over one connection, into one record; a failed
 * load and an absent row both end as none, so callers cannot tell them apart.
 */
#include "sync_client/signing_out/retiring.hpp"

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

namespace quorvane::sync_client::signing_out {

std::optional<auth::Retired> retiring(quorvane_storage::Connection& conn) {
    auto binding = quorvane_sync::backup::load(conn);
    if (!binding || !*binding) return std::nullopt;
    auto row = quorvane_sync::store::cursor::load(conn);
    if (!row || !*row) return std::nullopt;
    return auth::Retired{(*binding)->account.text(), (*row)->device.text(), (*row)->relay_device};
}

}  // namespace quorvane::sync_client::signing_out
