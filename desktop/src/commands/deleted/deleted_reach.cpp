#include "commands/deleted/deleted_reach.hpp"

#include "sync/engine.hpp"

namespace quorvane::commands::deleted {

std::string_view reach_word(DeleteNowReach reach) {
    switch (reach) {
        case DeleteNowReach::EveryDevice: return "everyDevice";
        case DeleteNowReach::ThisDevice: return "thisDevice";
        case DeleteNowReach::OnlyCopy: break;
    }
    return "onlyCopy";
}

DeleteNowReach delete_now_reach_of(state::NotebookState& notebook, const quorvane_storage::domain::Uuid&) {
    auto probed = notebook.with_reader([](quorvane_storage::Connection& conn) { return sync::probe(conn); });
    if (probed && (probed->is<sync::Probe::NoTables>() || probed->is<sync::Probe::NoIdentity>())) {
        return DeleteNowReach::OnlyCopy;
    }
    return DeleteNowReach::ThisDevice;
}

}  // namespace quorvane::commands::deleted
