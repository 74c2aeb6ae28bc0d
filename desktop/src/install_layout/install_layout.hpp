// install_layout/: where this copy of the program is installed.
// A copy that can replace itself lives in an install root of its own:
// "<root>/versions/<version>/bin/quorvane" for each version it holds, and
// the symlink "<root>/current" to the version the desktop launcher, a login
// start and a restart run. A build folder or a system package has no root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::install_layout {

// The install root of an executable at "<root>/versions/<v>/bin/quorvane"
// when "<root>/current" exists; none for a build folder or a system package.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);
// The version an installed copy's package names: the first line of
// "<root>/versions/<v>/VERSION" beside the executable's "bin"; none outside
// an install root or when the file does not read.
std::optional<std::string> package_version(const std::filesystem::path& executable);
// The running executable's path, when the system tells it.
std::optional<std::filesystem::path> running_executable();
// What the current version runs: "<root>/current/bin/quorvane".
std::filesystem::path current_executable(const std::filesystem::path& root);
// The program a restart or a login start should run for a running
// executable: the current version of its install root, else itself.
std::filesystem::path program_to_start(const std::filesystem::path& running);

}  // namespace quorvane::install_layout
