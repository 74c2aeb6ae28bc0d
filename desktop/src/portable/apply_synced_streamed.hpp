// A merge import into a synced notebook while its document is still being
// read: the categories are sent once they are all known, and each entry as
// its batch arrives, every record an op, in one mutation that commits only
// once the whole document has read and converted. The notebook, its sync
// metadata, the outbox and the clock end as the whole-document road
// (`apply_synced`) leaves them, and a document that fails leaves them as
// they were.
#pragma once

#include <optional>
#include <vector>

#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_sync/sync.hpp>

#include "error/bridge_error.hpp"
#include "portable/apply_streamed.hpp"
#include "portable/import_feed.hpp"
#include "portable/plan.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

// The summary; nothing (and nothing written) when the document put a
// category after an entry: the caller imports it whole instead. The answer
// of a failing document comes before the notebook's, as when it is read
// whole first. `landed` gets the ids written, in order. Only `hooks.read` is
// called.
quorvane_support::Result<std::optional<ImportSummary>, error::BridgeError> merge_synced_streamed(
    quorvane_storage::Connection& writer, quorvane_sync::engine::Engine& engine, ImportFeed& feed,
    quorvane_storage::domain::Timestamp now, std::vector<quorvane_storage::domain::Uuid>& landed,
    const StreamHooks& hooks);

}  // namespace quorvane::portable
