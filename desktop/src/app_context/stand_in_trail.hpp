// The calls made of the neighbouring subsystems' stand-ins, in the order they
// came: each stand-in notes its own name here until its subsystem replaces
// it, so tests can see which steps ran and in what order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quorvane::app_context {

class StandInTrail {
public:
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The one trail of the process.
inline StandInTrail& stand_in_trail() {
    static StandInTrail trail;
    return trail;
}

}  // namespace quorvane::app_context
