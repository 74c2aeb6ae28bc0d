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
        if (cancel.load()) return OwnerAnswer::Cancelled;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return answer;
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

}  // namespace quorvane::shell::headless
