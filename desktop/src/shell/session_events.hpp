// The desktop session's changes that a running take must follow: the
// machine going to sleep and waking, our login session locked, unlocked,
// switched away from or back to, and the screen saver coming on or going
// off. The real source reads logind on the system bus and the screen saver
// on the session bus; the headless one is driven by tests.
#pragma once

#include <functional>

namespace quorvane::shell {

enum class SessionChange {
    Sleeping,
    Woke,
    Locked,
    Unlocked,
    Inactive,  // another session took the seat
    Active,    // ours has it again
    ScreenSaverOn,
    ScreenSaverOff,
};

using SessionHandler = std::function<void(SessionChange)>;

class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // Adds a handler: every handler added hears each change, in the order
    // added. Handlers run on the source's own thread and must not block.
    // Returns once the watches are in place (or could not be made: a missing
    // bus is no failure, its changes are never heard).
    virtual void watch(SessionHandler handler) = 0;
};

}  // namespace quorvane::shell
