/*
 * Answers owner checks from a script and counts the sleep holds in force. A check copies the
 * scripted answer and delay, then waits without the mutex, so script and asked stay usable
 * meanwhile and a new script affects only later checks.
 */
#include "shell/headless/scripted_owner_check.hpp"

#include <thread>

namespace quorvane::shell::headless {

OwnerAnswer ScriptedOwnerCheck::confirm_owner(const std::string&, const std::atomic<bool>& cancel) {
    OwnerAnswer answer;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        ++asked_;
        answer = answer_;
        delay = delay_;
    }
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
        // Tested before the deadline, so a raised flag wins even with a delay of zero.
        if (cancel.load()) return OwnerAnswer::Cancelled;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return answer;
        // Short naps keep the flag watched: a delay of 25 ms is slept as about 10, 10 and 5.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
}

void ScriptedOwnerCheck::script(OwnerAnswer answer, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
    delay_ = delay;
}

int ScriptedOwnerCheck::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

namespace {

class RecordedHold final : public SleepHold {
public:
    // The counter is shared, so a hold may outlive the object that gave it.
    explicit RecordedHold(std::shared_ptr<std::atomic<int>> held) : held_(std::move(held)) { held_->fetch_add(1); }
    ~RecordedHold() override { held_->fetch_sub(1); }

private:
    std::shared_ptr<std::atomic<int>> held_;
};

}  // namespace

quorvane_support::Result<std::unique_ptr<SleepHold>, std::string> ScriptedOwnerCheck::hold_off_sleep(
    const std::string& who, const std::string& why) {
    std::lock_guard lock(mutex_);
    sleep_holds_.push_back(who + ": " + why);
    return std::unique_ptr<SleepHold>(std::make_unique<RecordedHold>(sleep_held_));
}

std::vector<std::string> ScriptedOwnerCheck::sleep_holds() const {
    std::lock_guard lock(mutex_);
    return sleep_holds_;
}

int ScriptedOwnerCheck::sleep_held() const { return sleep_held_->load(); }

}  // namespace quorvane::shell::headless
