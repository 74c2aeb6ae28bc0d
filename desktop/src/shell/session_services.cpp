/*
 * Gives hold_off_sleep its default body: both texts go to logind_sleep_hold and its answer comes
 * back unchanged.
 */
#include "shell/session_services.hpp"

#include "shell/services/logind_sleep_hold.hpp"

namespace quorvane::shell {

quorvane_support::Result<std::unique_ptr<SleepHold>, std::string> SessionServices::hold_off_sleep(
    const std::string& who, const std::string& why) {
    return logind_sleep_hold(who, why);
}

}  // namespace quorvane::shell
