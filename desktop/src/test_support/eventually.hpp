// Waits for a condition that another thread makes true, checking it every
// few milliseconds; false when it still does not hold after `limit`.
#pragma once

#include <chrono>
#include <thread>

namespace quorvane::testing {

// The bound of a wait for something that is sure to come: long enough for a
// machine busy with other work, and reached only by a test that fails.
inline constexpr std::chrono::seconds kWaitLimit{30};

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvane::testing
