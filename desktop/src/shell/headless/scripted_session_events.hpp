// The headless backend's session changes: none arrive unless a test sends
// one with `change`, which runs the handler on the caller's thread.
#pragma once

#include <mutex>

#include "shell/session_events.hpp"

namespace quorvane::shell::headless {

class ScriptedSessionEvents final : public SessionEvents {
public:
    void watch(SessionHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    // False when nothing watches.
    bool change(SessionChange change) {
        SessionHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (!handler) return false;
        handler(change);
        return true;
    }

private:
    std::mutex mutex_;
    SessionHandler handler_;
};

}  // namespace quorvane::shell::headless
