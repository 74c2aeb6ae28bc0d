// Where this copy of the program is installed, and how a package replaces
// it. An install root of its own holds "versions/<version>/" (each a
// package's top folder: "bin/quorvane", its files and "VERSION") and the
// symlink "current" to the version the desktop launcher runs. A package is
// a gzip tar "quorvane-<version>-linux-x86_64.tar.gz" with one top folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install_layout/install_layout.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::updates {

using install_layout::bundle_of;
using install_layout::current_executable;
using install_layout::running_executable;
// Whether the running program may replace itself.
bool may_update();
// Whether an install at quit can go ahead: the root and its "versions" are
// writable by this user.
bool installs_at_quit(const std::filesystem::path& root);
// The program a restart starts: the current version of the running copy's
// install root, else the running program again.
std::filesystem::path program_to_restart(const std::optional<std::filesystem::path>& running);

struct UnpackLimits {
    std::uint64_t bytes = 1ull << 30;
    std::uint64_t entries = 100'000;
};

// Removes what an interrupted install left in the root: "versions/*.partial-*"
// and "versions/*.old-*" folders and ".current-*" links, and what
// scripts/install.sh stages there ("versions/.partial-XXXXXX",
// ".package-XXXXXX", ".current-new"), never the version "current" points at
// nor any complete "versions/<version>". An install holds the versions
// folder's lock while it works; this waits for none and skips the root
// while another process installs into it. Called at start;
// `install_package` does the same under its own lock.
void remove_interrupted_installs(const std::filesystem::path& root);

// Unpacks the package into "versions/<version>.partial-<random>", checks
// that every link in it, followed through every link on its way, lands
// inside that folder, that it holds an executable "bin/quorvane" and a
// "VERSION" naming `version`, flushes it, renames it to "versions/<version>"
// and points "current" at it by renaming a new symlink over the old one. The
// previous version stays; what an earlier interrupted install left is
// removed first. Any fault leaves "current" as it was; the text says what
// went wrong.
quorvane_support::Result<void, std::string> install_package(const std::filesystem::path& root,
                                                            std::string_view version,
                                                            std::string_view package,
                                                            UnpackLimits limits = {});

}  // namespace quorvane::updates
