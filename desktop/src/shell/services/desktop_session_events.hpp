// Session changes over GDBus: logind's PrepareForSleep and our session's
// Lock, Unlock and Active on the system bus, the screen saver's
// ActiveChanged on the session bus. Both connections are its own, read on a
// thread of its own ("session-events") with a main context of its own, so
// nothing depends on the toolkit's loop running. Every handler watched is
// kept: each change goes to all of them, in the order they were added.
#pragma once

#include <memory>
#include <thread>

#include "shell/session_events.hpp"

namespace quorvane::shell {

class DesktopSessionEvents final : public SessionEvents {
public:
    DesktopSessionEvents();
    ~DesktopSessionEvents() override;
    DesktopSessionEvents(const DesktopSessionEvents&) = delete;
    DesktopSessionEvents& operator=(const DesktopSessionEvents&) = delete;

    void watch(SessionHandler handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace quorvane::shell
