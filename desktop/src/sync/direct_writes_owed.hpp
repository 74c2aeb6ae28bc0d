// The marker "sync-direct-writes-owed" beside the notebook: notes and
// categories were written while no sync engine was installed, and the sync
// log owes them.
#pragma once

#include <filesystem>
#include <system_error>

#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync::direct_writes {

inline constexpr const char* kMarker = "sync-direct-writes-owed";

std::filesystem::path marker_beside(const std::filesystem::path& notebook);

// Creates the marker (an existing one counts as success), 0600, and flushes it
// and its folder to disk.
quorvane_support::Result<void, std::error_code> stamp(const std::filesystem::path& notebook);

// Re-records into the sync log the notes and categories written while no
// engine was installed, then clears the marker, through the healer the sync
// client installed (its failures are logged, never answered). Before one is
// installed the marker stays and the call does nothing.
void heal_at_door(state::NotebookState& notebook);

using Healer = void (*)(state::NotebookState&);
void heal_with(Healer healer);

}  // namespace quorvane::sync::direct_writes
