// The headless backend's session changes: none arrive unless a test sends
// one with `change`, which runs every handler on the caller's thread.
#pragma once

#include <mutex>
#include <vector>

#include "shell/session_events.hpp"

namespace quorvane::shell::headless {

class ScriptedSessionEvents final : public SessionEvents {
public:
    void watch(SessionHandler handler) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }
    // False when nothing watches.
    bool change(SessionChange change) {
        std::vector<SessionHandler> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        if (handlers.empty()) return false;
        for (const SessionHandler& handler : handlers)
            if (handler) handler(change);
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<SessionHandler> handlers_;
};

}  // namespace quorvane::shell::headless
