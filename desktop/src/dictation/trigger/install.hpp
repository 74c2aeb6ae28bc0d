// The start-up step that puts dictation's background parts in place: the
// start instant of `atMs`, the pill window, the thread that holds Escape
// while a take is live with its take observer, and the session's changes.
#pragma once

#include <memory>
#include <mutex>

#include "dictation/trigger/escape.hpp"
#include "dictation/trigger/host.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/windows/app.hpp"

namespace quorvane::dictation::trigger {

// The Escape thread, kept for the life of the process and stopped at exit,
// which lets go of every key it held.
class EscapeThread {
public:
    explicit EscapeThread(Escape escape) : escape_(std::move(escape)) {}
    // Wakes the thread; nothing once it stopped.
    void poke();
    // None once stopped.
    std::shared_ptr<EscapeHold> hold();
    void stop();

private:
    std::mutex mutex_;
    Escape escape_;  // the keys outlive the hold, which holds them by reference
};

// Once, on the loop thread, after the trigger exists. A pill that cannot be
// built fails with "window" and sets up nothing else; an existing pill is
// used as it is. Registers the EscapeThread.
quorvane_support::Result<void, error::BridgeError> install(
    shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger);

}  // namespace quorvane::dictation::trigger
