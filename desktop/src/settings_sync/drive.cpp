#include "settings_sync/drive.hpp"

#include "state/notebook_state.hpp"

namespace quorvane::settings_sync {

RegisterDrive notebook_drive(state::NotebookState&) {
    // The slot's engine is the desktop's write interface, which carries no
    // settings registers: nothing here can run the work.
    return [](const RegisterWork&) { return false; };
}

}  // namespace quorvane::settings_sync
