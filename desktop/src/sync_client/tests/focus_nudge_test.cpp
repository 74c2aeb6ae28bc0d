// The main window's focus: what it re-arms, and when it asks the drive loop
// for a pass.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dispatch/state_registry.hpp"
#include "sync_client/wiring/announce.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

const shell::WindowEvent kFocused{shell::WindowEvent::Kind::Focus, true, false};

class FocusNudgeTest : public ClientTest {
protected:
    dispatch::StateRegistry registry;
    std::vector<std::function<void()>> queued;
    RunBlocking later = [this](std::function<void()> work) { queued.push_back(std::move(work)); };

    void SetUp() override {
        ClientTest::SetUp();
        registry.manage(notebook);
        registry.manage(sync);
        registry.manage(state);
        ready_to_drive();
        std::ofstream(beside(kConsentMarker)) << "yes\n";
        // The loop waits on the marks after an untroubled pass; the stream
        // is down with no reconnect planned.
        sync->drive_memory().note_idle_on_marks(true);
    }
    std::uint64_t nudges() { return sync->drive_memory().focus_nudges(); }
    void run_queued() {
        auto work = std::move(queued);
        queued.clear();
        for (auto& job : work) job();
    }
};

TEST_F(FocusNudgeTest, other_windows_and_lost_focus_do_nothing) {
    sync->drive_memory().disarm_put_back();
    on_focus_event(registry, "quick-capture", kFocused, later);
    on_focus_event(registry, "dictation", kFocused, later);
    on_focus_event(registry, "main", shell::WindowEvent{shell::WindowEvent::Kind::Focus, false, false}, later);
    EXPECT_TRUE(queued.empty());
    EXPECT_FALSE(sync->drive_memory().put_back_armed());
}

TEST_F(FocusNudgeTest, two_focuses_within_ten_seconds_nudge_once) {
    sync->drive_memory().disarm_put_back();
    on_focus_event(registry, "main", kFocused, later);
    EXPECT_TRUE(sync->drive_memory().put_back_armed());
    EXPECT_TRUE(sync->notices().due());
    ASSERT_EQ(queued.size(), 1u);
    run_queued();
    EXPECT_EQ(nudges(), 1u);

    on_focus_event(registry, "main", kFocused, later);
    EXPECT_TRUE(queued.empty()) << "the second focus comes within 10 s";
    EXPECT_EQ(nudges(), 1u);
}

TEST_F(FocusNudgeTest, no_nudge_while_a_pass_is_near_or_a_flow_runs) {
    // The live stream up: the idle wait ends 300 s from now.
    sync->live()->change_marks([](sync::live::WaitMarks& marks) { marks.up = true; });
    on_focus_event(registry, "main", kFocused, later);
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(sync->drive_memory().put_back_armed()) << "re-armed whatever the rest decides";
    sync->live()->change_marks([](sync::live::WaitMarks& marks) { marks.up = false; });

    sync->drive_memory().begin_flow();
    on_focus_event(registry, "main", kFocused, later);
    EXPECT_TRUE(queued.empty());
    sync->drive_memory().end_flow();

    // A pass ends between the focus and the blocking check.
    on_focus_event(registry, "main", kFocused, later);
    ASSERT_EQ(queued.size(), 1u);
    sync->drive_memory().count_pass_ended();
    run_queued();
    EXPECT_EQ(nudges(), 0u);
}

}  // namespace
}  // namespace quorvane::sync_client
