// What a running key listener tells its owner, one byte each.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvane::dictation::single_key {

enum class News : std::uint8_t {
    // The first modifier change with no modifier held: the listener hears.
    Heard = 0,
    // The desktop switched the listener off and switching it on failed.
    Stalled = 1,
    // A later attempt switched it back on.
    BackOn = 2,
    // Listening is no longer allowed; the listener has ended.
    PermissionLost = 3,
};

// The wait before the next attempt to switch a stalled listener back on:
// 1 s first, then doubling, the doubling applied to at most 30 s, so the
// waits run 1, 2, 4, 8, 16, 32, 60, 60, ... s.
constexpr std::chrono::seconds first_retry_delay() {
    return std::chrono::seconds(1);
}
constexpr std::chrono::seconds next_retry_delay(std::chrono::seconds delay) {
    return std::min(delay, std::chrono::seconds(30)) * 2;
}

}  // namespace quorvane::dictation::single_key
