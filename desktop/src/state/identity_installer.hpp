// Installs the sync engine under a given device identity: what turning sync
// on, joining by pairing and starting the backup over hand to
// NotebookState::install_on_slot.
#pragma once

#include <string>

#include "state/notebook_state.hpp"

namespace quorvane::state {

class IdentityInstaller final : public EngineInstaller {
public:
    explicit IdentityInstaller(std::string device) : device_(std::move(device)) {}
    sync::EngineResult<sync::EngineSlot> install_with(Connection& writer,
                                                    std::shared_ptr<sync::SessionCell> session) override;

private:
    std::string device_;
};

}  // namespace quorvane::state
