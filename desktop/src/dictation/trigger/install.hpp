// The start-up step that puts dictation's background parts in place: the
// start instant of `atMs`, the pill window, the thread that holds Escape
// while a take is live, the take observer, and the session's changes.
#pragma once

#include <memory>

#include "dictation/trigger/escape.hpp"
#include "dictation/trigger/host.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/app.hpp"

namespace quorvane::dictation::trigger {

// The Escape thread and the keys it holds, kept for the life of the process.
struct EscapeThread {
    std::unique_ptr<EscKeys> keys;
    std::unique_ptr<EscapeHold> hold;
};

// Once, on the loop thread, after the trigger exists. A pill that cannot be
// built fails with "window" and sets up nothing else; an existing pill is
// used as it is. Registers the EscapeThread.
quorvane_support::Result<void, error::BridgeError> install(
    shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger);

}  // namespace quorvane::dictation::trigger
