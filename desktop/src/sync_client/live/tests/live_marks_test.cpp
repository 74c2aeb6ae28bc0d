// The shared state the drive loop reads: a want counts only when it changes
// the target, and the idle wait follows the marks.
#include <gtest/gtest.h>

#include "sync_client/live/live.hpp"

namespace quorvane::sync::live {
namespace {

using namespace std::chrono_literals;

// Drives a bare Live without threads: first one object takes a row of wants while its change
// counter is read after each, then a fresh object per case has its marks set and is asked when the
// idle wait would end.
TEST(LiveWant, counts_a_change_only_when_the_target_changes) {
    Live live;
    struct Step {
        std::optional<Target> want;
        std::uint64_t changes;
    };
    const Step steps[] = {
        {std::nullopt, 0},          {Target{"d1", 4}, 1}, {Target{"d1", 4}, 1}, {Target{"d1", 5}, 2},
        {Target{"D1", 5}, 3},       {Target{"D1", 5}, 3}, {std::nullopt, 4},    {std::nullopt, 4},
    };
    for (const Step& step : steps) {
        live.want(step.want);
        EXPECT_EQ(live.changes(), step.changes);
    }
}

TEST(LiveWant, the_idle_wait_is_long_while_up_and_short_or_until_the_reconnect_while_down) {
    const Instant now = Instant{} + 1000h;
    struct Case {
        bool up;
        std::optional<std::chrono::seconds> reconnect_in;
        std::chrono::seconds ends_in;
    };
    // While up, the planned reconnect is ignored and the wait is 300 s. While down it is held
    // between 60 s and 300 s: 10 s and an overdue -5 s both become 60 s, 90 s stands, 900 s is cut
    // to 300 s.
    const Case cases[] = {
        {true, std::nullopt, 300s}, {true, 10s, 300s},   {false, std::nullopt, 60s}, {false, 10s, 60s},
        {false, 90s, 90s},          {false, 900s, 300s}, {false, -5s, 60s},
    };
    for (const Case& c : cases) {
        Live live;
        live.change_marks([&](WaitMarks& marks) {
            marks.up = c.up;
            if (c.reconnect_in) marks.next_reconnect = now + *c.reconnect_in;
        });
        EXPECT_EQ(live.idle_wait_ends(now), now + c.ends_in) << c.up << " " << (c.reconnect_in ? c.reconnect_in->count() : -1);
    }
}

}  // namespace
}  // namespace quorvane::sync::live
