#include "notifications/reminder_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "notifications/tests/pass_fixture.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::notifications {
namespace {

using testing::id_of;
using testing::utc;
using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(ReminderWait, sleeps_until_the_next_alert_within_a_minute_but_at_least_250_ms) {
    const Instant now = utc("2026-06-10 10:00");
    struct Case {
        std::optional<Instant> next;
        nanoseconds wait;
    };
    const Case cases[] = {
        {now + 100ms, 250ms}, {now + 30s, 30s},    {now + 59500ms, 59500ms}, {now + 60s, 60s},
        {now + 1h, 60s},      {std::nullopt, 60s}, {now - 1ms, 60s},         {now, 250ms},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_wait(c.next, now), c.wait);
}

// Records every wait and returns at once.
class RecordingSleeper : public Sleeper {
public:
    std::vector<nanoseconds> first, waits, pauses;
    void first_config(Shared&, std::unique_lock<std::mutex>&, nanoseconds limit) override {
        first.push_back(limit);
    }
    void wait(Shared&, std::unique_lock<std::mutex>&, nanoseconds limit) override {
        waits.push_back(limit);
    }
    void pause(nanoseconds limit) override { pauses.push_back(limit); }
};

class Loop : public testing::PassTest {
protected:
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::optional<Instant> clock_reads;
    int passes_read = 0;

    ReminderLoop loop() {
        LoopSeams seams;
        seams.clock = [this] { return clock_reads; };
        seams.zone = [this] { return zone; };
        auto real = read;
        seams.doors.read = [this, real](auto window, auto limit) {
            ++passes_read;
            return real(window, limit);
        };
        seams.doors.door = &door;
        seams.doors.nudge = [] {};
        seams.sleeper = sleeper;
        return ReminderLoop(scheduler.shared(), std::move(seams));
    }
};

TEST_F(Loop, the_first_pass_waits_at_most_ten_seconds_for_a_configuration) {
    auto reminders = loop();
    reminders.begin();
    EXPECT_EQ(sleeper->first, std::vector<nanoseconds>{10s});
}

TEST_F(Loop, a_clock_before_1970_or_beyond_the_range_retries_every_minute_without_a_pass) {
    auto reminders = loop();
    reminders.turn();
    clock_reads = Instant(nanoseconds(std::numeric_limits<std::int64_t>::max() - 24h / 1ns * 100));
    reminders.turn();
    EXPECT_EQ(sleeper->pauses, (std::vector<nanoseconds>{60s, 60s}));
    EXPECT_EQ(passes_read, 0);
    EXPECT_TRUE(sleeper->waits.empty());
}

TEST_F(Loop, waits_for_the_next_alert_and_a_reschedule_during_the_pass_skips_the_wait) {
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00:30"), true, utc("2026-06-09 10:00"));
    put(id_of(2), utc("2026-06-10 10:01"), true, utc("2026-06-09 10:00"));
    auto reminders = loop();
    clock_reads = utc("2026-06-10 10:00");
    reminders.turn();
    EXPECT_EQ(sleeper->waits, std::vector<nanoseconds>{30s});
    door.while_posting = [this] { scheduler.reschedule(); };
    clock_reads = utc("2026-06-10 10:00:30");
    reminders.turn();
    EXPECT_EQ(door.posted.size(), 1u);
    EXPECT_EQ(sleeper->waits.size(), 1u);  // no sleep: the next pass starts at once
}

TEST_F(Loop, an_offset_beyond_any_date_keeps_the_loop_turning) {
    configure({std::int64_t{1} << 60, 0});
    put(id_of(1), utc("2026-06-10 10:00:30"), true, utc("2026-06-09 10:00"));
    auto reminders = loop();
    for (Instant at :
         {utc("2026-06-10 10:00"), utc("2026-06-10 10:00:31"), utc("2026-06-10 10:01:31")}) {
        clock_reads = at;
        reminders.turn();
    }
    EXPECT_EQ(door.posted.size(), 1u);
    EXPECT_EQ(sleeper->waits.size(), 3u);
}

TEST(FirstConfig, a_read_file_starts_at_once_and_a_sent_configuration_ends_the_wait) {
    quorvane::testing::TempFolder temp;
    quorvane::testing::write_file(
        temp.path() / "reminders-config.json",
        R"({"enabled":true,"reminderHour":17,"reminderMinute":0,"alertMinutes":[0]})");
    {
        auto scheduler = NotificationScheduler::beside(temp.path());
        auto& shared = *scheduler.shared();
        std::unique_lock lock(shared.mutex);
        const auto start = std::chrono::steady_clock::now();
        shared.wait_for_first_config(lock, 30s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    NotificationScheduler scheduler;
    std::thread sender([&] {
        std::this_thread::sleep_for(50ms);
        notifications_set_config(scheduler, true, 9, 0, std::nullopt);
    });
    auto& shared = *scheduler.shared();
    std::unique_lock lock(shared.mutex);
    const auto start = std::chrono::steady_clock::now();
    shared.wait_for_first_config(lock, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(shared.inner.config_received);
    lock.unlock();
    sender.join();
}

TEST(FirstConfig, without_a_configuration_the_wait_runs_out) {
    NotificationScheduler scheduler;
    auto& shared = *scheduler.shared();
    std::unique_lock lock(shared.mutex);
    scheduler.shared()->wake.notify_all();  // a stray wake-up does not end it
    const auto start = std::chrono::steady_clock::now();
    shared.wait_for_first_config(lock, 100ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(Spawn, starts_one_thread_however_often_it_is_called) {
    NotificationScheduler scheduler;
    auto started = std::make_shared<std::atomic<int>>(0);
    auto body = [started](std::shared_ptr<Shared>) { ++*started; };
    EXPECT_TRUE(scheduler.spawn_with(body));
    EXPECT_FALSE(scheduler.spawn_with(body));
    (void)quorvane::testing::eventually([&] { return started->load() != 0; });
    EXPECT_EQ(started->load(), 1);
    EXPECT_TRUE(scheduler.shared()->inner.spawned);
}

TEST(CurrentZone, a_zone_unknown_to_the_database_falls_back) {
    const char* saved = std::getenv("TZ");
    const std::string keep = saved ? saved : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(current_tz()->name(), "Asia/Tokyo");
    ::setenv("TZ", "Not/AZone", 1);
    const auto* fallback = current_tz();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback->name(), "Not/AZone");
    if (saved) {
        ::setenv("TZ", keep.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

}  // namespace
}  // namespace quorvane::notifications
