/*
 * Turns a probe of the sync cursor into an id, "none" or an empty answer; the notebook overload
 * only supplies the connection.
 */
#include "sync_client/moves/installed_id.hpp"

#include <quorvane_sync/store.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::sync_client::moves {

namespace cursor = quorvane_sync::store::cursor;

std::optional<std::string> installed_id_on(quorvane_storage::Connection& conn) {
    auto probe = cursor::probe(conn);
    if (!probe) return std::nullopt;
    if (probe->is<cursor::Probe::NoTables>() || probe->is<cursor::Probe::NoIdentity>()) return std::string(kNoIdentity);
    if (const auto* installed = probe->get_if<cursor::Probe::Installed>()) return installed->state.device.text();
    // An empty answer isn't "none": callers must not take it to mean that the notebook has no
    // identity.
    return std::nullopt;
}

std::optional<std::string> installed_id(state::NotebookState& notebook) {
    return notebook.with_reader([](state::Connection& conn) { return installed_id_on(conn); });
}

}  // namespace quorvane::sync_client::moves
