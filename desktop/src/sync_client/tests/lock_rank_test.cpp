// The held-lock rank checker: the order holds quietly, an inversion aborts
// naming both locks, and nothing is checked until it is armed.
#include "sync/lock_rank.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync::lock_rank {
namespace {

TEST(LockRank, the_order_holds_and_ranks_are_released) {
    arm();
    {
        Held gate(Rank::DriveGate);
        Held runtime(Rank::Runtime);
        Held writer(Rank::NotebookWriter);
        EXPECT_EQ(held_here(), 3u);
    }
    EXPECT_EQ(held_here(), 0u);
    // The slots are leaves: one at a time, under anything.
    Held wake(Rank::Wake);
    { Held slot(Rank::Leaf); }
    { Held slot(Rank::Leaf); }
}

TEST(LockRankDeathTest, an_inversion_aborts_naming_both_locks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runtime_then_gate = [] {
        arm();
        Held runtime(Rank::Runtime);
        Held gate(Rank::DriveGate);
    };
    EXPECT_DEATH(runtime_then_gate(),
                 "lock order inverted: the drive gate taken while holding the runtime status");
    // Two leaves at once, through the sync state itself.
    const auto leaf_under_leaf = [] {
        arm();
        sync_client::SyncState state;
        Held slot(Rank::Leaf);
        (void)state.pairing().lock_prompt_cancel();
    };
    EXPECT_DEATH(leaf_under_leaf(), "a sync state slot taken while holding a sync state slot");
    // The wake mutex before the drive gate is an inversion too.
    const auto gate_under_wake = [] {
        arm();
        sync_client::SyncState state;
        state.under_wake([&] { auto gate = state.hold_drive_gate(); });
    };
    EXPECT_DEATH(gate_under_wake(), "the drive gate taken while holding the drive loop's wake mutex");
}

}  // namespace
}  // namespace quorvane::sync::lock_rank
