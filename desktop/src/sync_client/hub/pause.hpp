// The pause marker "sync-paused" beside the notebook: its existence alone
// means sync is paused on this device. It lives only in the file, so it
// survives restarts; its content is never read.
#pragma once

#include <filesystem>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

inline constexpr const char* kPausedMarker = "sync-paused";
inline constexpr const char* kPausedText = "paused by the user\n";

std::filesystem::path paused_marker_beside(const std::filesystem::path& notebook);

// True writes the marker with one plain write (created or truncated); false
// removes it, a missing one being no failure. Any other failure answers Sync
// "could not record the sync toggle: " and the error's text.
quorvane_support::Result<void, error::BridgeError> set_paused(const std::filesystem::path& notebook, bool paused);

// Whether the file system reports the marker; any failure to look counts as
// not paused.
bool is_paused(const std::filesystem::path& notebook);
bool is_paused(const state::NotebookState& notebook);

}  // namespace quorvane::sync_client
