// How settings sync reaches the notebook's sync engine: a drive runs a piece
// of work with the sync library's engine and the notebook's writer connection
// while holding the notebook's writer lock (the lock a sync pass holds), and
// answers false, without running it, when no engine is installed.
#pragma once

#include <functional>

#include <quorvane_storage/sqlite.hpp>
#include <quorvane_sync/sync.hpp>

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::settings_sync {

using RegisterWork = std::function<void(quorvane_sync::engine::Engine&, quorvane_storage::Connection&)>;
using RegisterDrive = std::function<bool(const RegisterWork&)>;

// The drive of the open notebook: its slot's engine, while one is installed.
RegisterDrive notebook_drive(state::NotebookState& notebook);

}  // namespace quorvane::settings_sync
