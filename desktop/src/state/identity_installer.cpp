/*
 * Installs an engine for the held device and returns it as a filled slot; a failure comes back as
 * a desktop error. NotebookState::install_on_slot makes the tables first.
 */
#include "state/identity_installer.hpp"

#include "sync/notebook_engine.hpp"

namespace quorvane::state {

sync::EngineResult<sync::EngineSlot> IdentityInstaller::install_with(Connection& writer,
                                                                   std::shared_ptr<sync::SessionCell> session) {
    auto installed = quorvane_sync::engine::Engine::install_with(writer, device_, std::move(session));
    if (!installed) return quorvane_support::fail(sync::desktop_error(installed.error()));
    return sync::EngineSlot(std::move(installed).value());
}

}  // namespace quorvane::state
