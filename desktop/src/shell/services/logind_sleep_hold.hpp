// Idle sleep held off through logind: Inhibit("idle:sleep", who, why,
// "block") on the system bus answers a descriptor, and the inhibitor lasts
// until it is closed. The call opens a connection of its own and waits at
// most `limit` for the answer; no logind on the bus is a failure like any
// other, answered with its text.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "quorvane_support/result.hpp"
#include "shell/session_services.hpp"

namespace quorvane::shell {

inline constexpr std::chrono::milliseconds kInhibitCallLimit{5'000};

quorvane_support::Result<std::unique_ptr<SleepHold>, std::string> logind_sleep_hold(
    const std::string& who, const std::string& why, std::chrono::milliseconds limit = kInhibitCallLimit);

}  // namespace quorvane::shell
