// What installs an update that is waiting, for the quit flow: at quit, or
// before a restart into it. The updater implements it and the set-up step
// hands it to the application handle.
#pragma once

#include <string>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Installs a waiting update at quit; logs its own failures.
    virtual void install_at_quit() = 0;
    // Installs a waiting update for a restart into it.
    virtual quorvane_support::Result<void, std::string> install_for_restart() = 0;
};

}  // namespace quorvane::shell
