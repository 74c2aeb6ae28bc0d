#include "settings_sync/drive.hpp"

#include "state/notebook_state.hpp"

namespace quorvane::settings_sync {

RegisterDrive notebook_drive(state::NotebookState& notebook) {
    return [&notebook](const RegisterWork& work) {
        return notebook
            .with_sync_drive([&](sync::Engine& engine, quorvane_storage::Connection& writer) {
                auto* library = engine.library_engine();
                if (!library) return false;
                work(*library, writer);
                return true;
            })
            .value_or(false);
    };
}

}  // namespace quorvane::settings_sync
