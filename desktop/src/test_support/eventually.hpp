// Waits for a condition that another thread makes true, checking it every
// few milliseconds; false when it still does not hold after `limit`.
#pragma once

#include <chrono>
#include <thread>

namespace quorvane::testing {

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvane::testing
