// The Escape keys held over the desktop's hot keys: a grab registers the
// combination, whose presses (never its releases) go to `on_press`.
#pragma once

#include <functional>
#include <string>

#include "dictation/trigger/escape.hpp"
#include "shell/platform.hpp"

namespace quorvane::dictation::trigger {

class LiveKeys final : public EscKeys {
public:
    LiveKeys(shell::Platform& platform, std::function<void()> on_press)
        : platform_(platform), on_press_(std::move(on_press)) {}

    // Fails with the desktop's text.
    quorvane_support::Result<void, std::string> grab(const std::string& accelerator) override;
    // Errors are ignored: a key the desktop already dropped is let go.
    void release(const std::string& accelerator) override;
    bool held(const std::string& accelerator) override;

private:
    shell::Platform& platform_;
    std::function<void()> on_press_;
};

}  // namespace quorvane::dictation::trigger
