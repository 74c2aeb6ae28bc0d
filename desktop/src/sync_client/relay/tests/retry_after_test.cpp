/*
 * Checks that a wait given as seconds or as an HTTP date becomes whole seconds from a fixed clock,
 * and that other text gives nothing.
 */
#include "sync_client/relay/retry_after.hpp"

#include <gtest/gtest.h>

namespace quorvane::sync_client::relay {
namespace {

TEST(RelayRetryAfter, reads_seconds_or_a_date_against_the_clock) {
    // 2025-06-15T15:06:40.25Z.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)) +
                     std::chrono::milliseconds(250);
    // An empty `secs` means the value was not understood, which differs from 0, a wait that is
    // already over.
    struct Case {
        const char* value;
        std::optional<std::uint64_t> secs;
    };
    // The clock stands a quarter second past 15:06:40, so the same time a day later is 86,399.75 s
    // away and rounds up to 86,400.
    const Case cases[] = {
        {"5", 5},
        {" 120 ", 120},
        {"Sun, 15 Jun 2025 15:06:45 GMT", 5},  // 4.75 s away: a whole second more
        {"Sun, 15 Jun 2025 15:06:40 GMT", 0},  // already past
        {"Sat, 01 Jan 2000 00:00:00 GMT", 0},
        {"Mon, 16 Jun 2025 15:06:40 GMT", 86'400},
        {"  Sun, 15 Jun 2025 15:06:50 GMT\t", 10},
        {"Sun, 15 Jun 2025 14:13:25 UTC", std::nullopt},
        {"Sun, 31 Jun 2025 14:13:25 GMT", std::nullopt},  // no such day
        {"Sun, 15 Jun 2025 24:00:00 GMT", std::nullopt},
        {"Sun, 15 Juni 2025 14:13:25 GMT", std::nullopt},
        {"Xyz, 15 Jun 2025 14:13:25 GMT", std::nullopt},
        {"Sunday, 15-Jun-25 14:13:25 GMT", std::nullopt},
        {"-3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(retry_after_secs(c.value, now), c.secs) << '"' << c.value << '"';
}

}  // namespace
}  // namespace quorvane::sync_client::relay
