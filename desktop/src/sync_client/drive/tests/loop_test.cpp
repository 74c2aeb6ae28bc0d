// The drive loop over a scripted cycle and hand-moved clocks: the waits it
// answers, how nudges and focus nudges decide the next pass, and what it
// records and tells the live stream.
#include "sync_client/drive/loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "sync_client/tests/recording_neighbours.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using namespace std::chrono_literals;
using testing::ClientTest;

// The wall clock at a whole second plus `fraction` of the next one.
std::chrono::system_clock::time_point at_fraction(double fraction) {
    // The fraction scales 1,000,000 ns, so 0.5 lands 500,000 ns past the whole second. The tests
    // use it to choose which part of the back-off window a wait takes.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)) +
           std::chrono::nanoseconds(static_cast<std::int64_t>(fraction * 1'000'000));
}

// Calls back_off directly, without a loop. The wait is a share of a window that doubles with each
// earlier failure, then is held between 5 s and 30 s.
TEST(DriveLoopBackOff, waits_between_five_and_thirty_seconds) {
    struct Case {
        const char* word;
        std::uint32_t failures;
        double r;
        Millis wait;
    };
    // For kOffline the window starts at 400 ms. Six earlier failures give 400 × 64 = 25,600 ms,
    // and half of that is 12,800. A seventh would give 51,200, so the 30,000 cap applies and 0.999
    // of it is 29,970.
    const Case cases[] = {
        {health::kOffline, 0, 0.999, 5'000ms},        // 399 ms, raised to the floor
        {health::kUnauthorized, 0, 0.999, 5'000ms},   // 1,998 ms
        {health::kServerFailed, 2, 0.75, 6'000ms},    // 0.75 of 8,000 ms
        {health::kOffline, 6, 0.5, 12'800ms},         // 0.5 of 25,600 ms
        {health::kOffline, 7, 0.999, 29'970ms},       // the window capped at 30 s
        {health::kOffline, 10, 0.999, 29'970ms},      // the eleventh failure
        {health::kOffline, 4'000'000'000u, 0.999, 29'970ms},
        {health::kSyncClosed, 3, 0.5, kIdle},         // waits on the live marks
    };
    for (const Case& c : cases) {
        // back_off raises the count it is given, so each row works on a copy.
        std::uint32_t failures = c.failures;
        EXPECT_EQ(back_off(c.word, failures, at_fraction(c.r)), c.wait) << c.word << " after " << c.failures;
        EXPECT_EQ(failures, c.failures + 1);
    }
    // At the top of its range the count must stay put: wrapping to 0 would shrink the window back
    // to its first size.
    std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    back_off(health::kOffline, most, at_fraction(0.5));
    EXPECT_EQ(most, std::numeric_limits<std::uint32_t>::max()) << "saturating";
    // A wall clock set before the epoch must still give a wait within the bounds.
    std::uint32_t before_1970 = 0;
    EXPECT_EQ(back_off(health::kOffline, before_1970, std::chrono::system_clock::time_point(-1s)), 5'000ms);
}

// A cycle that answers the scripted results in turn, running `during` inside
// each pass, and a settings hook that counts its calls.
struct Script {
    // Each driven pass takes one result from the front, so a test has to queue at least as many as
    // the cycles it lets run.
    std::deque<CycleResult> results;
    std::function<void()> during;
    // Counts cycles driven, not calls of loop_pass: a pass that idles without a cycle leaves it
    // alone.
    int passes = 0;
};

struct CountingHook final : SettingsCycleHook {
    std::atomic<int> failed{0};
    void before_cycle() override {}
    void after_cycle(state::NotebookState&, bool, const std::string&) override {}
    void on_enrolled() override {}
    std::vector<SettingSeed> seed_rows() override { return {}; }
    void cycle_failed() override { ++failed; }
};

class DriveLoopTest : public ClientTest {
protected:
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<CountingHook> hook = std::make_shared<CountingHook>();
    // Both clocks stand still, so waits come out exact: the wall clock always picks the middle of
    // a back-off window, and the steady clock stays at one hour.
    LoopClock clock{[] { return at_fraction(0.5); }, [] { return std::chrono::steady_clock::time_point(1h); }};
    // Carries the failure count and the nudged flag from one pass or turn to the next, as the
    // loop's own memory would.
    LoopMemory memory;
    std::shared_ptr<testing::RecordingNeighbours<>> neighbours = std::make_shared<testing::RecordingNeighbours<>>();

    void SetUp() override {
        ClientTest::SetUp();
        sync->hooks().adopt_settings_hook(hook);
        sync->adopt_neighbours(neighbours);
    }

    PassSteps steps() {
        PassSteps out;
        // The lambda holds its own share of the script, yet sees later changes to results and
        // during, because both point at the same object.
        out.drive = [script = script](const States& three) -> CycleResult {
            SyncState& sync = *three.sync;
            ++script->passes;
            sync.drive_memory().count_cycle_begun();
            // Runs before the result is handed back, so a nudge or a cleared halt made here falls
            // inside the pass.
            if (script->during) script->during();
            CycleResult next = std::move(script->results.front());
            script->results.pop_front();
            return next;
        };
        return out;
    }
    // Runs one pass and returns the wait it asks for without sleeping. memory.failures is updated
    // by the pass, while memory.nudged is touched only by drive_turn.
    Millis pass(bool timer_driven = true) {
        return loop_pass(three(), timer_driven, memory.failures, steps(), clock);
    }
    int compactions() const {
        int n = 0;
        for (const auto& call : neighbours->calls()) n += call == "compaction_step";
        return n;
    }
    // A landing with more to do is by definition not caught up, so one flag sets both fields. A
    // full storage also brings its health word.
    static CycleResult landed(bool again = false, bool full = false) {
        PassOutcome outcome;
        outcome.again = again;
        outcome.caught_up = !again;
        outcome.storage_full = full;
        if (full) outcome.health = health::kQuotaExceeded;
        return outcome;
    }
    static CycleResult failed(const char* word) {
        return quorvane_support::fail(DriveFailure{word, BridgeError::sync("x"), std::nullopt, std::nullopt});
    }
};

// Follows memory.nudged across three turns: what ended one turn's wait decides whether the next
// pass counts as timer-driven, and only a timer-driven pass takes a compaction step here.
TEST_F(DriveLoopTest, a_nudge_during_a_pass_runs_the_next_at_once_and_not_timer_driven) {
    ready_to_drive();
    script->results = {landed(), landed(), landed()};
    script->during = [this] { sync->nudge(); };
    drive_turn(three(), memory, steps(), clock, false);
    EXPECT_EQ(compactions(), 1) << "the first pass is timer-driven";
    EXPECT_TRUE(memory.nudged);

    script->during = nullptr;
    drive_turn(three(), memory, steps(), clock, false);
    EXPECT_EQ(compactions(), 1) << "a pass started by a nudge never compacts";
    EXPECT_FALSE(memory.nudged);

    // A wait ended only by the focus nudge still counts as timer-driven.
    script->during = [this] {
        // The focus count rises along with the nudge count. That pairing keeps nudged false, where
        // the plain nudge of the first turn set it.
        sync->drive_memory().count_focus_nudge();
        sync->nudge();
    };
    drive_turn(three(), memory, steps(), clock, false);
    EXPECT_FALSE(memory.nudged);
    EXPECT_EQ(sync->drive_memory().passes_ended(), 3u);
}

TEST_F(DriveLoopTest, failures_back_off_and_sync_closed_waits_on_the_live_marks) {
    ready_to_drive();
    // With no earlier failure, half of the 400 ms offline window is 200 ms, raised to 5 s. The
    // closed sync then answers kIdle instead of a timed wait, but still counts as the second
    // failure.
    script->results = {landed(), failed(health::kOffline), failed(health::kSyncClosed)};
    EXPECT_EQ(pass(), kIdle);
    EXPECT_EQ(pass(), 5'000ms) << "the first failure after a success";
    EXPECT_EQ(sync->runtime().health, health::kOffline);
    EXPECT_TRUE(sync->drive_memory().last_pass_troubled());
    EXPECT_EQ(pass(), kIdle);
    EXPECT_EQ(memory.failures, 2u);

    // The idle wait: 300 s after the pass while the stream is up, 60 s while
    // it is down.
    const auto end = std::chrono::steady_clock::time_point(1h);
    sync->under_wake([&] { sync->live()->change_marks([](sync::live::WaitMarks& m) { m.up = true; }); });
    {
        // The block releases the wake mutex before under_wake is called again below.
        std::lock_guard lock(sync->wake_mutex());
        EXPECT_EQ(wait_ends(*sync, kIdle, end), end + 300s);
        // A timed wait is measured from the end of the pass and does not stretch to the idle
        // length while the stream is up.
        EXPECT_EQ(wait_ends(*sync, 5'000ms, end), end + 5s);
    }
    sync->under_wake([&] { sync->live()->change_marks([](sync::live::WaitMarks& m) { m.up = false; }); });
    std::lock_guard lock(sync->wake_mutex());
    EXPECT_EQ(wait_ends(*sync, kIdle, end), end + 60s);
}

TEST_F(DriveLoopTest, with_the_storage_full_a_landing_with_more_to_do_idles) {
    ready_to_drive();
    std::atomic<int> told{0};
    // The notice fires on a change of the full state, not on each full pass: four passes going not
    // full, full, full, not full tell it twice.
    sync->hooks().install_notices_changed([&] { ++told; });
    script->results = {landed(true, false), landed(true, true), landed(true, true), landed(false, false)};
    EXPECT_EQ(pass(), kAgain);
    EXPECT_EQ(pass(), kIdle) << "full: no pass again after 50 ms";
    EXPECT_EQ(told.load(), 1) << "the full state began";
    EXPECT_TRUE(sync->drive_memory().last_pass_troubled());
    EXPECT_EQ(pass(), kIdle);
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(pass(), kIdle);
    EXPECT_EQ(told.load(), 2) << "the full state ended";
}

TEST_F(DriveLoopTest, with_the_storage_full_a_device_behind_reads_on_until_a_pass_reads_nothing) {
    ready_to_drive();
    CycleResult read_a_page = landed(true, true);
    // read_on is what separates these passes from the idling ones: with the storage just as full,
    // a pass that read a page is followed by another at once.
    read_a_page->read_on = true;
    script->results = {read_a_page, read_a_page, landed(true, true)};
    EXPECT_EQ(pass(), kAgain) << "a page read: the next pass at once";
    EXPECT_EQ(pass(), kAgain);
    EXPECT_EQ(pass(), kIdle) << "at the head with the outbox waiting: idle";
    EXPECT_TRUE(sync->drive_memory().last_pass_troubled());
}

TEST_F(DriveLoopTest, refused_pushes_wait_out_the_relays_pace_while_a_page_read_passes_again) {
    ready_to_drive();
    // The hold ends 7 s after the same instant the fixture's steady clock is fixed at, so the
    // whole 7,000 ms is still left when the pass asks.
    sync->push_pace().hold(quorvane_sync::relay::RelayError::rate_limited(7),
                           std::chrono::steady_clock::time_point(1h) + 7s);
    CycleResult read_a_page = landed(true);
    read_a_page->push_refused = true;
    read_a_page->read_on = true;
    CycleResult at_the_head = landed(true);
    at_the_head->push_refused = true;
    script->results = {read_a_page, at_the_head};
    EXPECT_EQ(pass(), kAgain) << "a page read: the next pass at once";
    EXPECT_EQ(pass(), 7'000ms) << "at the head: until the relay's wait is over";
    // A refused push is not a failed pass: the back-off count stays at zero, though the pass is
    // marked as troubled.
    EXPECT_EQ(memory.failures, 0u);
    EXPECT_TRUE(sync->drive_memory().last_pass_troubled());
}

TEST_F(DriveLoopTest, a_halted_runtime_idles_and_the_live_stream_follows_nothing) {
    ready_to_drive();
    script->results = {failed(health::kUnauthorized)};
    EXPECT_GE(pass(), 5'000ms);
    ASSERT_TRUE(sync->runtime().halted);
    EXPECT_EQ(hook->failed.load(), 0) << "the cycle itself tells the hook";

    // Gives the stream something to follow first, so that being told to follow nothing shows as a
    // change. The second idle pass finds nothing left to change, hence one change for two passes.
    sync->live()->want(sync::live::Target{"relay-device-1", state->session_epoch()});
    const std::uint64_t changes = sync->live()->changes();
    EXPECT_EQ(pass(), kIdle);
    EXPECT_EQ(pass(), kIdle);
    EXPECT_EQ(script->passes, 1) << "no cycle runs while halted";
    EXPECT_EQ(hook->failed.load(), 2) << "once per idle pass";
    EXPECT_EQ(sync->live()->changes(), changes + 1) << "told to follow nothing";
    EXPECT_FALSE(sync->drive_memory().last_pass_troubled());
}

TEST_F(DriveLoopTest, a_superseded_result_passes_again_without_counting_a_failure) {
    ready_to_drive();
    script->results = {failed(health::kOffline), landed()};
    // Clearing the halt mid-pass makes the result out of date. Neither the failure nor the landing
    // after it may be recorded: no failure count, no health word, no time of last sync.
    script->during = [this] { sync->clear_halt(); };
    EXPECT_EQ(pass(), kAgain);
    EXPECT_EQ(memory.failures, 0u);
    EXPECT_EQ(sync->runtime().health, "");
    EXPECT_EQ(pass(), kAgain);
    EXPECT_FALSE(sync->runtime().last_synced_ms);
}

TEST_F(DriveLoopTest, nothing_is_driven_while_paused_or_a_flow_runs) {
    ready_to_drive();
    ASSERT_TRUE(set_paused(notebook->path(), true));
    EXPECT_EQ(pass(), kIdle);
    ASSERT_TRUE(set_paused(notebook->path(), false));
    // The pause is lifted first, so the running flow alone keeps this pass from driving.
    sync->drive_memory().begin_flow();
    EXPECT_EQ(pass(), kIdle);
    EXPECT_TRUE(sync->drive_memory().reminders_release_owed());
    EXPECT_EQ(script->passes, 0);
}

}  // namespace
}  // namespace quorvane::sync_client

namespace quorvane::sync_client {
namespace {

// Uses the default clock and a second thread, since the wait itself is under test. The thread
// nudges only after the loop has marked itself idle, so the nudge cannot come before the pass.
TEST_F(DriveLoopTest, a_nudge_ends_an_idle_wait) {
    // Signed out: the pass idles and the loop waits on the live marks.
    std::thread nudger([this] {
        while (!sync->drive_memory().idle_on_marks()) std::this_thread::yield();
        sync->nudge();  // taken once the loop waits, which releases the wake mutex
    });
    LoopClock real;
    drive_turn(three(), memory, steps(), real, true);
    nudger.join();
    EXPECT_TRUE(memory.nudged);
    EXPECT_FALSE(sync->drive_memory().idle_on_marks());
}

// Each refusal breaks one condition while the earlier ones are already met, so the order of the
// steps matters.
TEST_F(DriveLoopTest, the_focus_nudge_acts_only_in_an_untroubled_idle_wait) {
    const std::uint64_t passes = sync->drive_memory().passes_ended();
    EXPECT_FALSE(sync->end_focus_nudge(passes, false)) << "no longer wanted";
    EXPECT_FALSE(sync->end_focus_nudge(passes, true)) << "not in an idle wait (a back-off)";
    sync->drive_memory().note_idle_on_marks(true);
    EXPECT_FALSE(sync->end_focus_nudge(passes + 1, true)) << "a pass ended since the focus";
    sync->drive_memory().begin_flow();
    EXPECT_FALSE(sync->end_focus_nudge(passes, true)) << "a flow holds the loop";
    sync->drive_memory().end_flow();
    // Read after the refusals, so the one nudge counted is the accepted one. The focus count of 1
    // shows that no refused attempt was counted.
    const std::uint64_t nudges = sync->nudges();
    EXPECT_TRUE(sync->end_focus_nudge(passes, true));
    EXPECT_EQ(sync->nudges(), nudges + 1);
    EXPECT_EQ(sync->drive_memory().focus_nudges(), 1u);
}

}  // namespace
}  // namespace quorvane::sync_client
