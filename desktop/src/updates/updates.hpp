// updates/: the updater.
// The updater's shared state. This build never updates itself (it is not
// run from an installed bundle the updater could replace), so no update is
// ever waiting: installing one at quit or for a restart does nothing.
#pragma once

#include <filesystem>
#include <string>

#include "quorvane_support/result.hpp"
#include "shell/windows/update_installer.hpp"

namespace quorvane::updates {

// Whether this copy of the program may replace itself.
inline bool may_update() { return false; }

class Updates : public shell::UpdateInstaller {
public:
    Updates(std::filesystem::path data, std::filesystem::path stash_parent)
        : data_(std::move(data)), stash_parent_(std::move(stash_parent)) {}
    const std::filesystem::path& stash_parent() const noexcept { return stash_parent_; }

    // Installs a waiting update at quit; logs its own failures.
    void install_at_quit() override {}
    // Installs a waiting update for a restart into it.
    quorvane_support::Result<void, std::string> install_for_restart() override { return {}; }

private:
    std::filesystem::path data_;
    std::filesystem::path stash_parent_;
};

}  // namespace quorvane::updates
