// A real notebook in a temporary folder, a scheduler over the same folder,
// a recording door and counter, and helpers that write reminders and run
// whole passes at chosen instants in a chosen zone.
#pragma once

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notifications/notebook_reader.hpp"
#include "notifications/pass.hpp"
#include "notifications/scheduler.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications::testing {

// Accepts every alert. `answer` may be changed between passes to play a permission that is
// granted, refused or still undecided.
class RecordingDoor : public AlertDoor {
public:
    AlertPermission answer = AlertPermission::Granted;
    std::vector<Planned> posted;
    int requests = 0;
    // Runs inside post, after the alert is recorded, so a test can change the scheduler in the
    // middle of a pass.
    std::function<void()> while_posting;

    AlertPermission permission() override { return answer; }
    void request_permission() override { ++requests; }
    bool post(const Planned& alert) override {
        posted.push_back(alert);
        if (while_posting) while_posting();
        return true;
    }
};

class RecordingCounter : public DeliveryCounter {
public:
    std::vector<std::string> buckets;
    void record(std::string_view metric, std::string_view bucket, std::int64_t) override {
        EXPECT_EQ(metric, "reminder_delivery");
        buckets.emplace_back(bucket);
    }
};

// "YYYY-MM-DD HH:MM[:SS]" in UTC.
inline Instant utc(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // sscanf returns the number of fields it filled: five without seconds, which then stay 0, and
    // six with them. Text that does not fit fails the test but still yields an instant.
    const int read = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec);
    EXPECT_GE(read, 5) << text;
    const auto day = date::sys_days(date::year(y) / mo / d);
    return Instant(day + std::chrono::hours(h) + std::chrono::minutes(mi) +
                   std::chrono::seconds(sec));
}

// Ids sort in the order of their non-negative numbers, which the tie tests rely on; id_of(11)
// begins with 0000000B. The text is 36 characters long plus the terminator.
inline std::string id_of(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", n);
    return text;
}

class PassTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the notebook and the scheduler that keep files
    // in it.
    quorvane::testing::TempFolder temp;
    std::shared_ptr<state::NotebookState> notebook;
    NotificationScheduler scheduler;
    PassMemory memory;
    RecordingDoor door;
    RecordingCounter counter;
    int nudges = 0;
    const date::time_zone* zone = date::locate_zone("America/New_York");
    CandidateReader read;

    // The reader needs the opened notebook, so it is made after it. The scheduler built by default
    // is replaced by one that keeps its state files in the folder.
    void SetUp() override {
        auto opened = state::NotebookState::open(temp.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(opened).value();
        read = notebook_reader(notebook);
        scheduler = NotificationScheduler::beside(temp.path());
    }

    // A restart: a new scheduler over the same files and a new pass memory.
    void restart() {
        // Notebook, door and counter stay as they are; a test clears door.posted itself to see
        // only what rings afterwards.
        scheduler = NotificationScheduler::beside(temp.path());
        memory = PassMemory{};
    }

    // Offsets are minutes before the ring; hour and minute apply to date-only entries.
    void configure(std::vector<std::int64_t> offsets, std::uint32_t hour = 17,
                   std::uint32_t minute = 0, bool enabled = true) {
        notifications_set_config(scheduler, enabled, hour, minute, offsets);
    }

    // A local wall time in the test's zone.
    Instant local(const std::string& text) {
        // utc serves only as a parser here, and its digits are then read as wall time: 09:00 on a
        // June day in New York becomes 13:00 UTC. `earliest` settles a time that occurs twice when
        // clocks go back, for which to_sys would otherwise throw.
        return Instant(
            zone->to_sys(date::local_time<std::chrono::nanoseconds>(utc(text).time_since_epoch()),
                         date::choose::earliest));
    }

    // Writing an id again replaces the entry. `updated` matters to the outcome: an alert that lies
    // before it rings only if it was armed.
    void put(
        const std::string& id, Instant due, bool has_time, Instant updated, bool done = false,
        quorvane_storage::domain::EntryKind kind = quorvane_storage::domain::EntryKind::Reminder) {
        auto uuid = quorvane_storage::domain::Uuid::parse(id);
        ASSERT_TRUE(uuid);
        auto entry = quorvane_storage::repository::Entry::make(*uuid, "**Call** " + id,
                                                               to_timestamp(updated));
        entry.kind = kind;
        entry.dueDate = to_timestamp(due);
        entry.hasTime = has_time;
        entry.done = done;
        auto written = notebook->with_conn(
            [&](auto& conn) { return quorvane_storage::repository::upsert(conn, entry); });
        ASSERT_TRUE(written);
        // Tells the scheduler about the change; a pass could otherwise go on with its cached plan
        // and miss the row.
        scheduler.reschedule();
    }

    PassOutcome pass(Instant now) {
        // The doors are built anew for each pass, so a test that replaces `read` is heard from the
        // next pass on.
        PassDoors doors{read, &door, &counter, [this] { ++nudges; },
                        [] { return std::int64_t{0}; }};
        return one_pass(*scheduler.shared(), memory, scheduler.shared()->inner.state_files, now,
                        zone, doors);
    }

    // Gives the instants the alerts were planned for, not the times of the passes that posted
    // them.
    std::vector<Instant> posted_fires() const {
        std::vector<Instant> fires;
        for (const auto& alert : door.posted) fires.push_back(alert.fire);
        return fires;
    }
    // Takes no lock, so it suits tests in which no other thread works on the scheduler.
    Inner& inner() { return scheduler.shared()->inner; }
};

}  // namespace quorvane::notifications::testing
