/*
 * Decides how far a permanent delete reaches by ruling out the wider answers one by one. The
 * notebook's own sync store is probed first, then the account and connection status, and last the
 * engine is asked about the one note. Doubt after the first step gives "this device", so the
 * widest promise needs every check to pass.
 */
#include "sync_client/hub/deleted_reach.hpp"

#include <quorvane_sync/sync.hpp>

#include "state/notebook_state.hpp"
#include "sync/notebook_engine.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/hub/status.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client {

namespace {

// True when the notebook has no sync: no tables, or no cursor in them. A
// probe that fails goes on to the other checks.
bool no_sync(state::NotebookState& notebook) {
    auto probed = notebook.with_reader([](quorvane_storage::Connection& conn) {
        sync::lock_rank::Held reader(sync::lock_rank::Rank::NotebookReader);
        return sync::probe(conn);
    });
    // A failed probe gives false here, so an unreadable store is not reported as the only copy.
    return probed && (probed->is<sync::Probe::NoTables>() || probed->is<sync::Probe::NoIdentity>());
}

bool flag(const nlohmann::ordered_json& status, const char* key) {
    const auto found = status.find(key);
    // A missing or non-boolean entry reads as false: without "installed" the reach stays at this
    // device, while without "needsConnect" the check goes on.
    return found != status.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::string_view reach_word(DeleteNowReach reach) {
    switch (reach) {
        case DeleteNowReach::EveryDevice: return "everyDevice";
        case DeleteNowReach::ThisDevice: return "thisDevice";
        case DeleteNowReach::OnlyCopy: break;
    }
    return "onlyCopy";
}

DeleteNowReach delete_now_reach(state::NotebookState& notebook, SyncState& sync, auth::AuthState& auth,
                                const quorvane_storage::domain::Uuid& id) {
    return delete_now_reach_of(notebook, &sync, &auth, id);
}

DeleteNowReach delete_now_reach_of(state::NotebookState& notebook, SyncState* sync, auth::AuthState* auth,
                                   const quorvane_storage::domain::Uuid& id) {
    if (no_sync(notebook)) return DeleteNowReach::OnlyCopy;
    // This follows the probe so that a notebook without sync answers "only copy" even when both
    // states are null.
    if (!sync || !auth) return DeleteNowReach::ThisDevice;
    const nlohmann::ordered_json status = status_of(notebook, *sync, *auth);
    if (!flag(status, "installed") || !flag(status, "countsAsThisAccount") || flag(status, "needsConnect"))
        return DeleteNowReach::ThisDevice;
    if (status.value("gate", "") == "relayBehind") return DeleteNowReach::ThisDevice;
    auto reaches = notebook.with_reader([&](quorvane_storage::Connection& conn) {
        sync::lock_rank::Held reader(sync::lock_rank::Rank::NotebookReader);
        return quorvane_sync::engine::delete_now_reaches_peers(conn, quorvane_sync::RecordId(id));
    });
    // A failed query counts the same as a "no" from the engine.
    return reaches && *reaches ? DeleteNowReach::EveryDevice : DeleteNowReach::ThisDevice;
}

}  // namespace quorvane::sync_client
