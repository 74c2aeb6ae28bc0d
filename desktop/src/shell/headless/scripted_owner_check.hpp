// The headless platform's owner check: answers what the test scripts
// (Unavailable until it does), after the scripted delay, during which a
// raised cancel flag answers Cancelled.
#pragma once

#include <chrono>
#include <mutex>

#include "shell/session_services.hpp"

namespace quorvane::shell::headless {

class ScriptedOwnerCheck final : public SessionServices {
public:
    OwnerAnswer confirm_owner(const std::string& reason, const std::atomic<bool>& cancel) override;

    // Every later check answers `answer` after `delay`.
    void script(OwnerAnswer answer, std::chrono::milliseconds delay);
    // How many checks were asked.
    int asked() const;

private:
    mutable std::mutex mutex_;
    OwnerAnswer answer_ = OwnerAnswer::Unavailable;
    std::chrono::milliseconds delay_{0};
    int asked_ = 0;
};

}  // namespace quorvane::shell::headless
