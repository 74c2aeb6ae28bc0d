/*
 * Judges how far a permanent delete reaches from the notebook's sync standing, and gives each
 * answer its word.
 */
#include "sync/deleted_reach.hpp"

#include "state/notebook_state.hpp"
#include "sync/engine.hpp"

namespace quorvane::sync {

std::string_view reach_word(DeleteNowReach reach) {
    switch (reach) {
        case DeleteNowReach::EveryDevice: return "everyDevice";
        case DeleteNowReach::ThisDevice: return "thisDevice";
        case DeleteNowReach::OnlyCopy: break;
    }
    return "onlyCopy";
}

DeleteNowReach delete_now_reach_of(state::NotebookState& notebook, const quorvane_storage::domain::Uuid&) {
    auto probed = notebook.with_reader([](quorvane_storage::Connection& conn) { return probe(conn); });
    // A failed probe falls through to ThisDevice: OnlyCopy is answered only when the probe
    // succeeded and found no tables or no identity.
    if (probed && (*probed == Probe::Missing || *probed == Probe::NoIdentity)) return DeleteNowReach::OnlyCopy;
    return DeleteNowReach::ThisDevice;
}

}  // namespace quorvane::sync
