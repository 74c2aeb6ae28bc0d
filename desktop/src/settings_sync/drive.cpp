/*
 * Wraps the notebook's sync engine and writer connection as a callable drive.
 */
#include "settings_sync/drive.hpp"

#include "state/notebook_state.hpp"

namespace quorvane::settings_sync {

// The drive keeps a reference, so the notebook must outlive it.
RegisterDrive notebook_drive(state::NotebookState& notebook) {
    return [&notebook](const RegisterWork& work) {
        return notebook
            .with_sync_drive([&](quorvane_sync::engine::Engine& engine, quorvane_storage::Connection& writer) {
                work(engine, writer);
                return true;
            })
            .value_or(false);
    };
}

}  // namespace quorvane::settings_sync
