#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch/events.hpp"
#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/quit.hpp"
#include "shell/windows/shell_state.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvane::testing::eventually;
using quorvane::testing::kWaitLimit;

// Writes in flight, opened and closed by the test.
class FakeWrites : public NotebookWrites {
public:
    bool landed_within(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(mutex_);
        if (in_flight_ > 0 && timeout > std::chrono::nanoseconds(0)) ++waited_on_in_flight;
        if (timeout > std::chrono::nanoseconds(0)) ++waits;
        return landed_.wait_for(lock, timeout, [&] { return in_flight_ == 0; });
    }
    std::uint64_t begun() override {
        ++begun_reads;
        return begun_.load();
    }
    void close_at_exit() override { closed_with_in_flight = in_flight_at_close(); }
    void begin() {
        std::lock_guard lock(mutex_);
        ++in_flight_;
        ++begun_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        --in_flight_;
        landed_.notify_all();
    }

    // -1 until closed, then the writes in flight at the close.
    std::atomic<int> closed_with_in_flight{-1};
    // Times the quit began waiting while a write was in flight.
    std::atomic<int> waited_on_in_flight{0};
    // Waits of any length the quit asked for, and reads of the begun count
    // (each quiet poll starts with one).
    std::atomic<int> waits{0};
    std::atomic<int> begun_reads{0};

private:
    int in_flight_at_close() {
        std::lock_guard lock(mutex_);
        return in_flight_;
    }
    std::mutex mutex_;
    std::condition_variable landed_;
    int in_flight_ = 0;
    std::atomic<std::uint64_t> begun_{0};
};

// An engine that releases its model at once, or holds it past any deadline.
class FakeEngine : public FreedAtExit {
public:
    explicit FakeEngine(bool holds) : holds_(holds) {}
    void close() override { closed = true; }
    bool wait_closed(std::chrono::steady_clock::time_point deadline) override {
        if (!holds_) return closed.load();
        std::this_thread::sleep_until(deadline);
        return false;
    }
    std::atomic<bool> closed{false};

private:
    bool holds_;
};

class FakeUpdates : public UpdateInstaller {
public:
    void install_at_quit() override { ++at_quit; }
    quorvane_support::Result<void, std::string> install_for_restart() override { return {}; }
    std::atomic<int> at_quit{0};
};

class Quit : public ::testing::Test {
protected:
    void SetUp() override {
        reset_quit_state_for_tests({.grace = 150ms, .write_limit = 1500ms, .poll = 20ms, .engines = 200ms});
        ASSERT_TRUE(platform.create_window({.label = kMain, .title = "Quorvane"}));
    }
    void TearDown() override {
        if (loop.joinable()) {
            platform.request_exit(0);
            loop.join();
        }
    }

    void start() {
        Hooks hooks;
        hooks.run_event = [this](RunEvent& e) { on_run_event(app, e); };
        hooks.window_event = [this](std::string_view label, WindowEvent& e) { on_window_event(app, label, e); };
        loop = std::thread([this, hooks] {
            exit_code = platform.run(hooks);
            exited_at = Clock::now();
            exited = true;
        });
        while (!platform.running()) std::this_thread::sleep_for(1ms);
    }
    bool wait_exit(std::chrono::milliseconds limit) {
        const auto give_up = Clock::now() + limit;
        while (!exited && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
        if (exited) loop.join();
        return exited;
    }
    int count(const std::string& call) {
        int n = 0;
        for (const auto& c : platform.calls()) n += c == call;
        return n;
    }

    headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::NullEventSink events;
    AppHandle app{platform, states, events, {}};
    std::thread loop;
    std::atomic<bool> exited{false};
    int exit_code = -1;
    Clock::time_point exited_at;
};

TEST_F(Quit, the_page_answering_the_flush_lets_the_quit_go_on_at_once) {
    quit_state().timings.grace = 2 * kWaitLimit;
    start();
    const auto asked = Clock::now();
    platform.request_exit(3);
    while (count("emit app:flush * null") == 0) std::this_thread::sleep_for(1ms);
    app_flush_done(app);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_LT(exited_at - asked, kWaitLimit);  // long before the grace period would have run out
    EXPECT_EQ(exit_code, 3);
    EXPECT_EQ(count("hide main"), 1);
    EXPECT_EQ(count("exit 3"), 1);
}

TEST_F(Quit, a_page_that_never_answers_delays_the_quit_by_the_grace_period_only) {
    start();
    const auto asked = Clock::now();
    platform.request_exit(0);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_GE(exited_at - asked, 150ms);
    EXPECT_EQ(count("emit app:flush * null"), 1);
}

TEST_F(Quit, a_newer_request_restarts_the_grace_period) {
    // Long enough that a slow machine still makes the second request well
    // within the first period.
    quit_state().timings.grace = 600ms;
    start();
    platform.request_exit(0);
    std::this_thread::sleep_for(100ms);
    const auto second = Clock::now();
    platform.request_exit(0);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    // The first grace thread finds the round changed and leaves it alone.
    EXPECT_GE(exited_at - second, 600ms);
    EXPECT_EQ(count("emit app:flush * null"), 2);
}

TEST_F(Quit, a_write_in_flight_holds_the_exit_until_it_lands) {
    auto writes = std::make_shared<FakeWrites>();
    states.manage(std::make_shared<OpenNotebookWrites>(OpenNotebookWrites{writes}));
    writes->begin();
    // A limit no busy machine reaches: only the write's landing lets the exit go.
    quit_state().timings.write_limit = 2 * kWaitLimit;
    start();
    platform.request_exit(0);
    app_flush_done(app);
    ASSERT_TRUE(quorvane::testing::eventually([&] { return writes->waited_on_in_flight.load() > 0; }));
    EXPECT_FALSE(exited);
    const auto landed = Clock::now();
    writes->end();
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_GE(exited_at - landed, 20ms);  // one quiet poll after the last write
    EXPECT_EQ(writes->closed_with_in_flight.load(), 0);  // the notebook closes once its writes landed
}

// The page answers its flush only once its writes were answered: with none
// in flight the quit leaves after one look, with no wait and no quiet poll.
TEST_F(Quit, the_page_answering_the_flush_with_no_write_in_flight_leaves_without_a_wait) {
    auto writes = std::make_shared<FakeWrites>();
    states.manage(std::make_shared<OpenNotebookWrites>(OpenNotebookWrites{writes}));
    quit_state().timings.grace = 2 * kWaitLimit;
    start();
    platform.request_exit(0);
    while (count("emit app:flush * null") == 0) std::this_thread::sleep_for(1ms);
    app_flush_done(app);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_EQ(writes->waits.load(), 0);
    EXPECT_EQ(writes->begun_reads.load(), 0);
    EXPECT_EQ(writes->closed_with_in_flight.load(), 0);
}

// Without the page's answer a write may still be on its way: the quiet poll
// stands.
TEST_F(Quit, a_quit_the_page_did_not_answer_still_waits_a_quiet_poll) {
    auto writes = std::make_shared<FakeWrites>();
    states.manage(std::make_shared<OpenNotebookWrites>(OpenNotebookWrites{writes}));
    start();
    platform.request_exit(0);  // the page never answers: the grace runs out
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_GE(writes->begun_reads.load(), 1);
}

TEST_F(Quit, with_no_page_left_a_write_in_flight_still_holds_the_exit_until_it_lands) {
    auto writes = std::make_shared<FakeWrites>();
    states.manage(std::make_shared<OpenNotebookWrites>(OpenNotebookWrites{writes}));
    writes->begin();
    quit_state().timings.write_limit = 2 * kWaitLimit;
    platform.set_page_presence([](std::string_view) { return false; });
    start();
    platform.request_exit(0);
    ASSERT_TRUE(quorvane::testing::eventually([&] { return writes->waited_on_in_flight.load() > 0; }));
    EXPECT_FALSE(exited);
    writes->end();
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_EQ(writes->closed_with_in_flight.load(), 0);
}

TEST_F(Quit, a_window_without_a_page_is_not_asked_to_flush_and_the_quit_does_not_wait_for_it) {
    quit_state().timings.grace = 2 * kWaitLimit;
    platform.set_page_presence([](std::string_view) { return false; });
    start();
    platform.request_exit(0);
    ASSERT_TRUE(wait_exit(kWaitLimit));  // long before the grace period would have run out
    EXPECT_EQ(count("emit app:flush * null"), 0);
}

TEST_F(Quit, a_page_that_goes_away_after_being_asked_to_flush_does_not_hold_the_quit) {
    quit_state().timings.grace = 2 * kWaitLimit;
    std::atomic<bool> present{true};
    platform.set_page_presence([&](std::string_view) { return present.load(); });
    start();
    platform.request_exit(0);
    while (count("emit app:flush * null") == 0) std::this_thread::sleep_for(1ms);
    present = false;
    ASSERT_TRUE(wait_exit(kWaitLimit));  // long before the grace period would have run out
}

TEST_F(Quit, writes_that_never_land_hold_the_exit_no_longer_than_the_limit) {
    auto writes = std::make_shared<FakeWrites>();
    states.manage(std::make_shared<OpenNotebookWrites>(OpenNotebookWrites{writes}));
    writes->begin();
    start();
    const auto asked = Clock::now();
    platform.request_exit(0);
    app_flush_done(app);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_GE(exited_at - asked, 1500ms);
    writes->end();
}

TEST_F(Quit, with_the_notebook_closed_the_quit_neither_flushes_nor_waits) {
    quit_state().timings.grace = 2 * kWaitLimit;
    states.manage(std::make_shared<NotebookClosedMark>());
    start();
    platform.request_exit(0);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_EQ(count("emit app:flush * null"), 0);
}

TEST_F(Quit, closing_main_hides_it_after_asking_the_pages_to_save_unless_the_notebook_is_closed) {
    Hooks hooks;
    hooks.window_event = [this](std::string_view label, WindowEvent& e) { on_window_event(app, label, e); };
    platform.set_hooks(hooks);
    auto close = platform.user_closes(kMain);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_EQ(platform.calls(), (std::vector<std::string>{"create main", "emit app:flush * null", "hide main"}));
    states.manage(std::make_shared<NotebookClosedMark>());
    EXPECT_FALSE(platform.user_closes(kMain).prevent_close);
    EXPECT_FALSE(platform.has_window(kMain));
}

// No tray icon on this desktop: a hidden main window could only be had back
// by starting again, so a close minimises it, and the first says why.
TEST_F(Quit, with_no_tray_shown_closing_main_minimises_it_and_the_first_close_says_so_once) {
    Hooks hooks;
    hooks.window_event = [this](std::string_view label, WindowEvent& e) { on_window_event(app, label, e); };
    platform.set_hooks(hooks);
    states.manage(std::make_shared<ShellState>());
    platform.set_tray_host(false);
    EXPECT_TRUE(platform.user_closes(kMain).prevent_close);
    const auto notices = [&] {
        int n = 0;
        for (const auto& c : platform.calls()) n += c.starts_with("notify Quorvane is still running | ");
        return n;
    };
    ASSERT_TRUE(quorvane::testing::eventually([&] { return notices() == 1; }));
    EXPECT_TRUE(platform.user_closes(kMain).prevent_close);
    EXPECT_TRUE(platform.has_window(kMain));
    EXPECT_EQ(count("minimize main"), 2);
    EXPECT_EQ(count("hide main"), 0);
    EXPECT_EQ(count("emit app:flush * null"), 2);
    EXPECT_EQ(notices(), 1);
    // Once a tray shows again, a close hides the window as before.
    platform.set_tray_host(true);
    EXPECT_TRUE(platform.user_closes(kMain).prevent_close);
    EXPECT_EQ(count("hide main"), 1);
    EXPECT_EQ(count("minimize main"), 2);
}

TEST_F(Quit, the_dock_reopen_and_show_main_settings_bring_main_forward) {
    ASSERT_TRUE(platform.hide(kMain));
    start();
    platform.user_reopens();
    EXPECT_TRUE(platform.window(kMain)->visible);
    platform.clear_calls();
    show_main_settings(platform, "dictation-typing");
    EXPECT_EQ(platform.calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main",
                                                          R"(emit voice:open-settings main "dictation-typing")"}));
}

TEST_F(Quit, the_exit_releases_the_engines_and_installs_through_the_updater_handed_over) {
    auto quick = std::make_shared<FakeEngine>(false);
    auto stuck = std::make_shared<FakeEngine>(true);
    auto updates = std::make_shared<FakeUpdates>();
    app.free_at_exit(quick);
    app.free_at_exit(stuck);
    app.install_updates_with(updates);
    start();
    platform.request_exit(0);
    app_flush_done(app);
    ASSERT_TRUE(wait_exit(kWaitLimit));
    EXPECT_TRUE(quick->closed);
    EXPECT_TRUE(stuck->closed);
    EXPECT_EQ(updates->at_quit, 1);
    // Once by the quit itself, once more because an engine still held its
    // model when the exit began.
    EXPECT_EQ(count("hide main"), 2);
}

TEST(LeaveOnceWritten, a_write_that_begins_during_a_poll_is_waited_for_too) {
    FakeWrites writes;
    std::thread writer([&] {
        std::this_thread::sleep_for(10ms);
        writes.begin();
        std::this_thread::sleep_for(150ms);
        writes.end();
    });
    const auto started = Clock::now();
    // The poll is long enough that the write begins within the first one
    // even on a slow machine.
    leave_once_written(writes, 3s, 300ms);
    EXPECT_GE(Clock::now() - started, 160ms);
    writer.join();
}

// The protocol the platform base carries for every backend, seen through the
// headless one: a held exit keeps the loop, the exit event comes once and
// before the loop ends, a failed set-up ends the loop without it, and a page
// call that finds no handler is still answered.

// The run events the hook heard, as words ("asked 3", "exit 3").
class HeardRunEvents {
public:
    void hear(RunEvent& event, bool hold) {
        std::lock_guard lock(mutex_);
        const std::string code = event.code ? std::to_string(*event.code) : "-";
        if (event.kind == RunEvent::Kind::ExitRequested) {
            words_.push_back("asked " + code);
            event.prevent_exit = hold;
        } else if (event.kind == RunEvent::Kind::Exit) {
            words_.push_back("exit " + code);
        }
    }
    std::vector<std::string> words() const {
        std::lock_guard lock(mutex_);
        return words_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> words_;
};

struct ExitProtocolLoop {
    headless::HeadlessPlatform platform;
    HeardRunEvents heard;
    std::atomic<bool> hold{false};
    std::future<int> exited;

    // A test that stopped early still ends its loop, so the wait for the
    // loop's thread cannot hang.
    ~ExitProtocolLoop() {
        if (!exited.valid()) return;
        hold = false;
        platform.request_exit(0);
        exited.wait();
    }

    void start(std::function<PlatformResult()> setup = {}) {
        Hooks hooks;
        hooks.setup = std::move(setup);
        hooks.run_event = [this](RunEvent& event) { heard.hear(event, hold.load()); };
        exited = std::async(std::launch::async, [this, hooks] { return platform.run(hooks); });
    }
    bool ended() { return exited.wait_for(kWaitLimit) == std::future_status::ready; }
};

TEST(PlatformProtocol, a_held_exit_keeps_the_loop_and_the_next_one_ends_it_after_one_exit_event) {
    ExitProtocolLoop loop;
    loop.hold = true;
    loop.start();
    ASSERT_TRUE(eventually([&] { return loop.platform.running(); }));
    loop.platform.request_exit(3);
    ASSERT_TRUE(eventually([&] { return loop.heard.words().size() == 1; }));
    EXPECT_TRUE(loop.platform.running());
    loop.hold = false;
    loop.platform.request_exit(4);
    ASSERT_TRUE(loop.ended());
    EXPECT_EQ(loop.exited.get(), 4);
    EXPECT_EQ(loop.heard.words(), (std::vector<std::string>{"asked 3", "asked 4", "exit 4"}));
    EXPECT_FALSE(loop.platform.restart_requested());
}

TEST(PlatformProtocol, a_restart_is_not_asked_but_raises_the_exit_event_and_is_remembered) {
    ExitProtocolLoop loop;
    loop.hold = true;  // a restart passes a hook that holds every exit back
    loop.start();
    ASSERT_TRUE(eventually([&] { return loop.platform.running(); }));
    loop.platform.request_restart();
    ASSERT_TRUE(loop.ended());
    EXPECT_EQ(loop.exited.get(), 0);
    EXPECT_EQ(loop.heard.words(), (std::vector<std::string>{"exit 0"}));
    EXPECT_TRUE(loop.platform.restart_requested());
}

TEST(PlatformProtocol, a_failed_set_up_ends_the_loop_with_status_1_and_no_exit_event) {
    ExitProtocolLoop loop;
    std::atomic<bool> task_ran{false};
    loop.start([&]() -> PlatformResult {
        loop.platform.post([&] { task_ran = true; });
        return quorvane_support::fail(std::string("no folders"));
    });
    ASSERT_TRUE(loop.ended());
    EXPECT_EQ(loop.exited.get(), 1);
    EXPECT_TRUE(loop.heard.words().empty());
    EXPECT_FALSE(task_ran.load());
}

TEST(PlatformProtocol, a_page_call_without_a_command_handler_is_answered_once) {
    headless::HeadlessPlatform platform;
    int answers = 0;
    std::string answer;
    bool ok = true;
    platform.call_from_page({"anything", "{}", "main", [&](bool was_ok, std::string json) {
                                 ++answers;
                                 ok = was_ok;
                                 answer = std::move(json);
                             }});
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, "\"no command handler\"");
}

}  // namespace
}  // namespace quorvane::shell
