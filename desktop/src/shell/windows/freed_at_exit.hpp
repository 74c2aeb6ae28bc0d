// An engine that holds a model and must release it before the process ends.
#pragma once

#include <chrono>

namespace quorvane::shell {

class FreedAtExit {
public:
    virtual ~FreedAtExit() = default;
    // Begins releasing; returns at once.
    virtual void close() = 0;
    // Waits until released or `deadline`; true when released (every thread
    // of the engine has ended).
    virtual bool wait_closed(std::chrono::steady_clock::time_point deadline) = 0;
    bool freed() { return wait_closed(std::chrono::steady_clock::now()); }
};

}  // namespace quorvane::shell
