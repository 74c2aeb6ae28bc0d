// The headless platform's owner check: answers what the test scripts
// (Unavailable until it does), after the scripted delay, during which a
// raised cancel flag answers Cancelled. Its sleep holds are recorded, never
// asked of the system.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/session_services.hpp"

namespace quorvane::shell::headless {

class ScriptedOwnerCheck final : public SessionServices {
public:
    OwnerAnswer confirm_owner(const std::string& reason, const std::atomic<bool>& cancel) override;
    quorvane_support::Result<std::unique_ptr<SleepHold>, std::string> hold_off_sleep(const std::string& who,
                                                                                   const std::string& why) override;

    // Every later check answers `answer` after `delay`.
    void script(OwnerAnswer answer, std::chrono::milliseconds delay);
    // How many checks were asked.
    int asked() const;
    // Every sleep hold asked ("who: why", oldest first), and how many are held now.
    std::vector<std::string> sleep_holds() const;
    int sleep_held() const;

private:
    mutable std::mutex mutex_;
    OwnerAnswer answer_ = OwnerAnswer::Unavailable;
    std::chrono::milliseconds delay_{0};
    int asked_ = 0;
    std::vector<std::string> sleep_holds_;
    std::shared_ptr<std::atomic<int>> sleep_held_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quorvane::shell::headless
