/*
 * Turns wall-clock readings into milliseconds and a spread, and gives real-time hosts the system's
 * clocks and waits.
 */
#include "sync_client/live/live_host.hpp"

namespace quorvane::sync::live {

std::uint64_t millis_since_1970(Wall wall) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    // A negative count cast to unsigned would wrap to a huge value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

double spread_of(Wall wall) {
    const auto since = wall.time_since_epoch();
    if (since.count() < 0) return 0.0;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    // A reading 123,456,789 ns into its second leaves 456,789, so the spread is 0.456789.
    return static_cast<double>(nanos % 1'000'000) / 1'000'000.0;
}

Wall RealTimeHost::wall() { return std::chrono::system_clock::now(); }

double RealTimeHost::random() { return spread_of(std::chrono::system_clock::now()); }

Instant RealTimeHost::now() { return std::chrono::steady_clock::now(); }

bool RealTimeHost::wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                        std::optional<Instant> until) {
    if (!until) {
        wake.wait(lock);
        return false;
    }
    // A notify or a spurious wake-up gives false, so false alone does not show that anything
    // changed.
    return wake.wait_until(lock, *until) == std::cv_status::timeout;
}

}  // namespace quorvane::sync::live
