/*
 * Checks how the reminder thread waits between passes: how long, what cuts the wait short and what
 * happens when the clock is unusable. The first tests replace clock, zone, reader and sleeper, so
 * a turn runs on the test's own thread and its wait is merely recorded. Others use the real waits
 * of the shared state and a real thread, with generous bounds in place of exact times. The last
 * group runs the whole loop on a thread and simulates an absence over private buses, where the
 * return has to wake the scheduler. In that group the clock and the posted alerts are shared
 * between threads and guarded by mutexes.
 */
#include "notifications/reminder_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "notifications/session_wake.hpp"
#include "notifications/tests/pass_fixture.hpp"
#include "shell/services/desktop_session_events.hpp"
#include "shell/tests/session_services.hpp"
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
    // A wait lies between 250 ms and 60 s: 100 ms ahead is raised to 250 ms, an hour ahead is cut
    // to a minute, and 59.5 s is kept exactly. An instant already past gets the full minute, while
    // one equal to `now` gets the minimum.
    const Case cases[] = {
        {now + 100ms, 250ms}, {now + 30s, 30s},    {now + 59500ms, 59500ms}, {now + 60s, 60s},
        {now + 1h, 60s},      {std::nullopt, 60s}, {now - 1ms, 60s},         {now, 250ms},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_wait(c.next, now), c.wait);
}

// Records every wait and returns at once.
class RecordingSleeper : public Sleeper {
public:
    // One list for each kind of wait: for the first configuration, between passes, and after an
    // unusable clock. The lock is left untouched and nobody sleeps.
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
    // Empty stands for a clock that gives no usable time, and it is the starting value.
    std::optional<Instant> clock_reads;
    int passes_read = 0;

    // The reader is copied when the loop is made, so a test that replaces `read` has to do so
    // before. Clock and zone are looked up again on each call, which lets a test move time between
    // turns.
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
    // The limit is handed to the sleeper once; a configuration that never arrives delays the first
    // pass by no more than this.
    EXPECT_EQ(sleeper->first, std::vector<nanoseconds>{10s});
}

TEST_F(Loop, a_clock_before_1970_or_beyond_the_range_retries_every_minute_without_a_pass) {
    auto reminders = loop();
    reminders.turn();
    // 24h / 1ns is the number of nanoseconds in a day, so this instant lies 100 days before the
    // largest one that can be stored. It is representable but too close to the end of the range to
    // plan from.
    clock_reads = Instant(nanoseconds(std::numeric_limits<std::int64_t>::max() - 24h / 1ns * 100));
    reminders.turn();
    EXPECT_EQ(sleeper->pauses, (std::vector<nanoseconds>{60s, 60s}));
    // No read took place and no ordinary wait was asked for, so both turns ended before reaching a
    // pass.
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
    // At 10:00 the nearer alert is 30 seconds away, and the wait is exactly that long.
    EXPECT_EQ(sleeper->waits, std::vector<nanoseconds>{30s});
    // The change comes while the first alert is being posted, after this pass has made its plan.
    // Sleeping on that plan could overlook what changed.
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
    // The turns fall before the alert, one second after it and a minute later. Each must end in a
    // normal wait, and just the middle one posts.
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
        // wait_for_first_config expects the mutex to be held by the caller and works on this lock.
        std::unique_lock lock(shared.mutex);
        const auto start = std::chrono::steady_clock::now();
        shared.wait_for_first_config(lock, 30s);
        // The limit is 30 seconds, so returning within 5 shows that the configuration loaded from
        // the file was enough.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    NotificationScheduler scheduler;
    // Sends the configuration from a second thread while this one waits; the short sleep makes it
    // likely that the wait has begun by then.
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
    // Released before the join, so the sender cannot be stuck on the mutex while this thread waits
    // for it.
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
    // Without a configuration the call still returns, but not before its limit has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(Spawn, starts_one_thread_however_often_it_is_called) {
    NotificationScheduler scheduler;
    // Shared ownership lets the started thread count even if it runs on after the test's own
    // variables are gone.
    auto started = std::make_shared<std::atomic<int>>(0);
    auto body = [started](std::shared_ptr<Shared>) { ++*started; };
    EXPECT_TRUE(scheduler.spawn_with(body));
    // The second call must report false and start nothing; the mark checked at the end stays set
    // in the shared state.
    EXPECT_FALSE(scheduler.spawn_with(body));
    (void)quorvane::testing::eventually([&] { return started->load() != 0; });
    EXPECT_EQ(started->load(), 1);
    EXPECT_TRUE(scheduler.shared()->inner.spawned);
}

TEST(CurrentZone, a_zone_unknown_to_the_database_falls_back) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned.
    const std::string keep = saved ? saved : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(current_tz()->name(), "Asia/Tokyo");
    ::setenv("TZ", "Not/AZone", 1);
    const auto* fallback = current_tz();
    ASSERT_NE(fallback, nullptr);
    EXPECT_NE(fallback->name(), "Not/AZone");
    // A variable that was not set is removed again and not left empty, so later tests in this
    // process see the environment as it was.
    if (saved) {
        ::setenv("TZ", keep.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

// Alerts that fell due while the machine slept or the user was away ring
// when the desktop says the user is back, not at the end of the reminder
// thread's minute-long wait. The session's services are python3-dbusmock's
// logind and screen saver on private buses, heard through the desktop's
// own session source; the thread's clock is held by the test and moved only
// across the simulated absence.

using quorvane::testing::SessionServices;

// The thread's real waits, each one counted as it begins.
class CountedSleeper final : public Sleeper {
public:
    std::atomic<int> waits{0};
    void wait(Shared& shared, std::unique_lock<std::mutex>& lock,
              std::chrono::nanoseconds limit) override {
        // Counted before the real wait starts, when the pass of that turn is already over. Seeing
        // the count at 1 therefore means that the first pass has finished.
        ++waits;
        Sleeper::wait(shared, lock, limit);
    }
};

// Posted on the reminder thread, read on the test's.
class SharedDoor final : public AlertDoor {
public:
    AlertPermission permission() override { return AlertPermission::Granted; }
    void request_permission() override {}
    bool post(const Planned& alert) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(alert.fire);
        return true;
    }
    // Returns a copy made under the lock, so the test never looks into a vector the reminder
    // thread may be growing.
    std::vector<Instant> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::vector<Instant> posted_;
};

// How the user goes away and comes back, as the desktop's services say it.
struct Absence {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores; the readable wording is in `what`.
    const char* name;
    const char* what;
    // Both functions report whether the simulated service took the call, not whether the
    // application heard it.
    std::function<bool(SessionServices&)> away;
    std::function<bool(SessionServices&)> back;
};

// GoogleTest finds this by its name and argument type, and prints the wording in place of the raw
// bytes of the struct.
void PrintTo(const Absence& absence, std::ostream* out) {
    *out << absence.what;
}

// Joins interface and method into the full name the call needs, and turns its result of 0 into
// true.
bool call_logind(SessionServices& s, const char* path, const char* interface, const char* method,
                 std::vector<std::string> args = {}) {
    return SessionServices::call(s.system, quorvane::testing::kLogind, path,
                                 std::string(interface) + "." + method, args) == 0;
}

// The mock has no screen to save, so it is told to emit ActiveChanged itself; "b" announces the
// single boolean argument.
bool screen_saver(SessionServices& s, bool on) {
    return SessionServices::call(s.session, quorvane::testing::kScreenSaver,
                                 quorvane::testing::kScreenSaverPath,
                                 "org.freedesktop.DBus.Mock.EmitSignal",
                                 {quorvane::testing::kScreenSaver, "ActiveChanged", "b",
                                  on ? "[<true>]" : "[<false>]"}) == 0;
}

// Changes the session's Active property on the mock, which also announces the change on the bus.
bool session_active(SessionServices& s, bool active) {
    return call_logind(
        s, quorvane::testing::kOurSession, "org.freedesktop.DBus.Mock", "UpdateProperties",
        {"org.freedesktop.login1.Session", active ? "{'Active': <true>}" : "{'Active': <false>}"});
}

// Each pair leaves and then returns by the same means. For sleep the flag is true before and false
// after it; for the seat it is reversed, as Active turns false while another session is in front.
const Absence kAbsences[] = {
    {"slept", "the machine slept and resumed",
     [](SessionServices& s) { return s.prepare_for_sleep(true); },
     [](SessionServices& s) { return s.prepare_for_sleep(false); }},
    {"locked", "the session was locked and unlocked",
     [](SessionServices& s) {
         return call_logind(s, quorvane::testing::kOurSession, "org.freedesktop.login1.Session",
                            "Lock");
     },
     [](SessionServices& s) {
         return call_logind(s, quorvane::testing::kOurSession, "org.freedesktop.login1.Session",
                            "Unlock");
     }},
    {"screen_saver", "the screen saver came on and went off",
     [](SessionServices& s) { return screen_saver(s, true); },
     [](SessionServices& s) { return screen_saver(s, false); }},
    {"seat", "another session took the seat and gave it back",
     [](SessionServices& s) { return session_active(s, false); },
     [](SessionServices& s) { return session_active(s, true); }},
};

class RingsOnReturn : public testing::PassTest, public ::testing::WithParamInterface<Absence> {
protected:
    // The buses have to be running before the session source is made, since that is what it
    // listens to. wake_on_return then connects its events to the scheduler that the base SetUp has
    // just replaced.
    void SetUp() override {
        ASSERT_TRUE(services.ready());
        testing::PassTest::SetUp();
        events = std::make_unique<shell::DesktopSessionEvents>();
        wake_on_return(*events, scheduler);
    }

    // The order matters: the flag is set first, so that the thread finds it when the reschedule
    // ends its wait. Without the reschedule the join could take up to a minute. A test that failed
    // before start has no thread to join.
    void TearDown() override {
        if (thread.joinable()) {
            stopping = true;
            scheduler.reschedule();
            thread.join();
        }
        events.reset();
    }

    void set_clock(Instant at) {
        std::lock_guard lock(clock_mutex);
        held = at;
    }

    // Call this after configuring: the thread's first step is to wait for a configuration, and
    // with one present it goes straight on to its passes.
    void start() {
        LoopSeams seams;
        seams.clock = [this]() -> std::optional<Instant> {
            std::lock_guard lock(clock_mutex);
            return held;
        };
        seams.zone = [this] { return zone; };
        seams.doors.read = read;
        seams.doors.door = &shared_door;
        seams.doors.nudge = [] {};
        seams.doors.wall_ms = [] { return std::int64_t{0}; };
        seams.sleeper = sleeper;
        // The loop is built on the thread that runs it, and the seams are moved there. They refer
        // back to this object, so TearDown joins the thread before any member goes away.
        thread = std::thread([this, seams = std::move(seams)]() mutable {
            ReminderLoop reminders(scheduler.shared(), std::move(seams));
            reminders.begin();
            while (!stopping) reminders.turn();
        });
    }

    SessionServices services;
    std::unique_ptr<shell::DesktopSessionEvents> events;
    std::shared_ptr<CountedSleeper> sleeper = std::make_shared<CountedSleeper>();
    SharedDoor shared_door;
    std::mutex clock_mutex;
    Instant held;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

TEST_P(RingsOnReturn, an_alert_due_during_the_absence_rings_at_the_return) {
    const Absence& absence = GetParam();
    const Instant before = utc("2026-06-10 10:00");
    // Five minutes after the held clock, beyond the one-minute cap on a wait. The thread therefore
    // sleeps its full minute after the first pass.
    const Instant due = utc("2026-06-10 10:05");
    configure({0});
    put(id_of(1), due, true, utc("2026-06-09 10:00"));
    set_clock(before);
    start();
    // The first pass found the alert five minutes ahead and the thread now
    // waits its full minute.
    ASSERT_TRUE(quorvane::testing::eventually([&] { return sleeper->waits >= 1; }));
    ASSERT_TRUE(shared_door.posted().empty());

    ASSERT_TRUE(absence.away(services)) << absence.what;
    // The clock is moved before the return is signalled, because the pass that the return triggers
    // has to read the new time. The move alone wakes nobody.
    set_clock(utc("2026-06-10 11:30"));
    ASSERT_TRUE(absence.back(services)) << absence.what;
    // The bound is below the minute the thread would otherwise sleep.
    EXPECT_TRUE(quorvane::testing::eventually([&] { return !shared_door.posted().empty(); }))
        << absence.what;
    // The alert rings once, 85 minutes late, and still carries its planned instant of 10:05.
    EXPECT_EQ(shared_door.posted(), std::vector<Instant>{due}) << absence.what;
}

// Makes one test out of each absence, named after it, such as a run ending in "locked".
INSTANTIATE_TEST_SUITE_P(Absences, RingsOnReturn, ::testing::ValuesIn(kAbsences),
                         [](const ::testing::TestParamInfo<Absence>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvane::notifications
