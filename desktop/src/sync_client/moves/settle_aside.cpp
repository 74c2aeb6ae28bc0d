/*
 * Repairs the join stash in two steps, the second of which sees what the first brought back:
 * restoring comes before the check that the live stash can be read.
 */
#include "sync_client/moves/settle_aside.hpp"

#include <mutex>
#include <quorvane_sync/store.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/moves/installed_id.hpp"

namespace quorvane::sync_client::moves {

namespace cursor = quorvane_sync::store::cursor;
using sync::join_stash::JoinStash;
using sync::join_stash::StashError;

namespace {

constexpr const char* kUnreadableStays = "stash_this_build_cant_read_stays_for_now";

void warn_aside(diag::Word event, std::string text) {
    diag::warn("sync", event, {{"error", diag::Value::error(std::move(text))}});
}

std::size_t join_holds(state::NotebookState& notebook) {
    std::lock_guard lock(notebook.door()->mutex);
    return notebook.door()->joins;
}

}  // namespace

void settle_aside(state::NotebookState& notebook) {
    const JoinStash stash = JoinStash::beside(notebook.path());
    // Without an installed identity there is nothing to match a set-aside stash against, so only
    // the second step runs.
    if (auto id = installed_id(notebook)) {
        if (auto settled = stash.recover_aside(*id); !settled)
            warn_aside("stash_set_aside_stays_for_now", "the join stash: " + settled.error().message());
    }
    // The door's mutex is already released here, so it is not held while the stash is read or the
    // join hold is taken.
    if (join_holds(notebook) > 0) return;
    {
        auto loaded = stash.load();
        // A stash that loads needs no repair, and an error of another kind is no ground for
        // replacing it.
        if (loaded || loaded.error().kind != StashError::Kind::Unreadable) return;
    }
    auto hold = notebook.hold_join(notebook.door()->closings.load());
    if (!hold) return;
    // Asked before the writer is taken, so a clock failure leaves the stash as it was.
    auto now = dto::host_now();
    if (!now) {
        warn_aside(kUnreadableStays, now.error().display());
        return;
    }
    notebook.with_conn([&](state::Connection& conn) {
        auto probe = cursor::probe(conn);
        // Only a clear answer stops here; after a failed probe the rebuild is still tried.
        if (probe && (probe->is<cursor::Probe::NoTables>() || probe->is<cursor::Probe::NoIdentity>())) return;
        // The rows are read inside the callback, so a failed read comes back as the rebuild's own
        // error and is logged once below.
        auto rebuilt = stash.set_aside_and_rebuild([&]() -> quorvane_support::Result<join_path::Rows, std::string> {
            auto rows = join_path::rows(conn, *now);
            if (!rows) return quorvane_support::fail(rows.error().display());
            return std::move(*rows);
        });
        if (!rebuilt) warn_aside(kUnreadableStays, error::BridgeError::sync(rebuilt.error().text()).display());
    });
}

}  // namespace quorvane::sync_client::moves
