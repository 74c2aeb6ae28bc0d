// Keeps a file or folder out of backups, the way backup tools on this
// desktop read it: a folder gets a "CACHEDIR.TAG" file, a file the extended
// attribute "user.xdg.robots.backup" = "false". It never fails its caller:
// a failure is only logged (WARN "backup" "not_kept_out" {item, error}).
// Callable from any thread; doing it again is harmless.
#pragma once

#include <filesystem>

#include "diag/value.hpp"

namespace quorvane::shell::backup_exclusion {

// `item` says what the path holds ("the dictation spool's folder").
void keep_out(const std::filesystem::path& path, diag::Word item);

}  // namespace quorvane::shell::backup_exclusion
