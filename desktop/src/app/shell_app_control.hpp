// The process control the whole-notebook commands use ("notebook_open_retry"
// restarts into a repaired notebook), over the running application.
#pragma once

#include <memory>

#include "commands/app_control.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::app {

class ShellAppControl : public commands::AppControl {
public:
    explicit ShellAppControl(std::weak_ptr<shell::AppHandle> app) : app_(std::move(app)) {}
    // Only the fixed causes are kept; any other text is not a cause.
    void note_quit_cause(const std::string& cause) override;
    void restart() override;

private:
    std::weak_ptr<shell::AppHandle> app_;
};

}  // namespace quorvane::app
