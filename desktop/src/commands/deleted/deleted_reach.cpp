/*
 * Settles the reach in up to three separate looks at the notebook, each taken when the one before
 * left the question open.
 */
#include "commands/deleted/deleted_reach.hpp"

#include <quorvane_sync/forgetting.hpp>

#include "sync/engine.hpp"

namespace quorvane::commands::deleted {

std::string_view reach_word(DeleteNowReach reach) {
    switch (reach) {
        case DeleteNowReach::EveryDevice: return "everyDevice";
        case DeleteNowReach::ThisDevice: return "thisDevice";
        // Leaves the switch so that the last return also covers a value outside the enum.
        case DeleteNowReach::OnlyCopy: break;
    }
    return "onlyCopy";
}

DeleteNowReach delete_now_reach_of(state::NotebookState& notebook, const quorvane_storage::domain::Uuid& id) {
    auto probed = notebook.with_reader([](quorvane_storage::Connection& conn) { return sync::probe(conn); });
    // A failed probe is not read as a missing identity: it falls through to the engine check.
    if (probed && (probed->is<sync::Probe::NoTables>() || probed->is<sync::Probe::NoIdentity>())) {
        return DeleteNowReach::OnlyCopy;
    }
    const bool engine =
        notebook.with_engine_slot([](sync::EngineSlot& slot, quorvane_storage::Connection&) { return slot != nullptr; });
    if (!engine) return DeleteNowReach::ThisDevice;
    auto reaches = notebook.with_reader([&](quorvane_storage::Connection& conn) {
        return quorvane_sync::engine::delete_now_reaches_peers(conn, quorvane_sync::RecordId(id));
    });
    // A failed read answers ThisDevice too, so the wider reach is claimed on a definite yes alone.
    return reaches && *reaches ? DeleteNowReach::EveryDevice : DeleteNowReach::ThisDevice;
}

}  // namespace quorvane::commands::deleted
