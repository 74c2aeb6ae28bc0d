#include "state/identity_installer.hpp"

#include "sync/engine.hpp"

namespace quorvane::state {

sync::EngineResult<sync::EngineSlot> IdentityInstaller::install_with(Connection& writer,
                                                                   std::shared_ptr<sync::SessionCell> session) {
    auto installed = sync::NotebookEngine::install(writer, device_, std::move(session));
    if (!installed) return quorvane_support::fail(sync::desktop_error(installed.error()));
    return sync::EngineSlot(std::move(installed).value());
}

}  // namespace quorvane::state
