// The start-up step that puts dictation's background parts in place: the
// start instant of `atMs`, the pill window, the thread that holds Escape
// while a take is live, the take observer, and the session's changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "dictation/trigger/escape.hpp"
#include "dictation/trigger/host.hpp"
#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"
#include "shell/app.hpp"

namespace quorvane::dictation::trigger {

// The Escape thread and the keys it holds, kept for the life of the
// process and stopped at exit, which lets go of every key it held.
class EscapeThread {
public:
    EscapeThread(std::unique_ptr<EscKeys> keys, std::function<Active()> active,
                 std::function<bool()> capture_running);
    // Wakes the thread; nothing once it stopped.
    void poke();
    // The take observer's way in (see EscapeHold::observe); nothing once
    // stopped.
    void observe(std::uint64_t take, TakeNews news);
    void stop();

private:
    std::unique_ptr<EscKeys> keys_;
    std::mutex mutex_;
    std::unique_ptr<EscapeHold> hold_;
};

// Once, on the loop thread, after the trigger exists. A pill that cannot be
// built fails with "window" and sets up nothing else; an existing pill is
// used as it is. Registers the EscapeThread.
quorvane_support::Result<void, error::BridgeError> install(
    shell::AppHandle& app, const std::shared_ptr<TriggerHost>& trigger);

}  // namespace quorvane::dictation::trigger
