/*
 * Loads the notebook's sync cursor through a reader connection and returns the relay row it names,
 * treating a failed load like an absent cursor.
 */
#include "sync_client/devices/this_row.hpp"

#include <quorvane_sync/store.hpp>

#include "state/notebook_state.hpp"

namespace quorvane::sync_client {

std::optional<std::string> this_relay_row(state::NotebookState& notebook) {
    return notebook.with_reader([](state::Connection& conn) -> std::optional<std::string> {
        auto row = quorvane_sync::store::cursor::load(conn);
        if (!row || !*row) return std::nullopt;
        return (*row)->relay_device;
    });
}

}  // namespace quorvane::sync_client
