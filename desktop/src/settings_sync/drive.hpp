// How settings sync reaches the notebook's sync engine: a drive runs a piece
// of work with the sync library's engine and the notebook's writer connection
// while holding the notebook's writer lock (the lock a sync pass holds), and
// answers false, without running it, when no engine is installed.
#pragma once

#include <functional>

#include <quorvane_storage/sqlite.hpp>
#include <quorvane_sync/engine.hpp>

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::settings_sync {

using RegisterWork = std::function<void(quorvane_sync::engine::Engine&, quorvane_storage::Connection&)>;
using RegisterDrive = std::function<bool(const RegisterWork&)>;

// The drive of the open notebook. Its engine slot does not hand out the sync
// library's engine yet, so until it does the registers are out of reach and
// every register step is the quiet no-op of a notebook without sync.
RegisterDrive notebook_drive(state::NotebookState& notebook);

}  // namespace quorvane::settings_sync
