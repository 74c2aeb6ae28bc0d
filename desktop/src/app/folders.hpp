// The application's folders on a freedesktop system: data, state, cache and
// the log folder, each created 0700 when first named.
//
//   data   $XDG_DATA_HOME/quorvane   (else ~/.local/share/quorvane)
//   state  $XDG_STATE_HOME/quorvane  (else ~/.local/state/quorvane)
//   cache  $XDG_CACHE_HOME/quorvane  (else ~/.cache/quorvane)
//   logs   the state folder's "logs" (else the data folder's "logs")
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::app {

struct Folders {
    std::filesystem::path data;
    std::optional<std::filesystem::path> state;
    std::optional<std::filesystem::path> cache;
    std::filesystem::path logs;
};

// One XDG base folder followed by "quorvane": the variable when it holds an
// absolute path, else the fallback under HOME; none when neither is known.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback_under_home);

// Names the folders; fails only when the data folder cannot be named.
quorvane_support::Result<Folders, std::string> resolve_folders();

// Creates the folder and its missing parents, the folder itself 0700. A
// folder already the user's alone is used as it is; one that cannot be made
// so fails with the path and the system's reason.
quorvane_support::Result<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

}  // namespace quorvane::app
