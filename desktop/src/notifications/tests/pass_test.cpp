/*
 * Runs whole reminder passes one after another at chosen instants over a real notebook and checks
 * what rings, what is counted and what is remembered. The passes of a test share the scheduler's
 * state and a pass memory, so the order of the calls is the story being told: an early pass plans
 * and arms, a later one posts. An alert is kept from ringing twice by its fired key, made of entry
 * id and planned instant, while the seen mark tells how far time has been dealt with. Both are
 * also kept in files, which several tests read directly or load again through a new scheduler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <quorvane_storage/write.hpp>

#include "notifications/tests/pass_fixture.hpp"
#include "state/identity_installer.hpp"
#include "sync/notebook_engine.hpp"
#include "test_support/unprivileged.hpp"

namespace quorvane::notifications {
namespace {

using quorvane::testing::read_file;
using testing::id_of;
using testing::utc;
using namespace std::chrono_literals;

// UTC replaces the base class's New York zone, so the instants in these tests can be read as wall
// times. It has to follow the base SetUp, as the rest of the fixture is built there.
class Pass : public testing::PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        zone = date::locate_zone("UTC");
    }
};

// The offsets 15 and 0 give alerts at 10:15 and 10:30. The pass comes ten seconds after the first,
// which still counts as on time, and reports the second as the next instant. The body shows the
// text without its bold markers.
TEST_F(Pass, posts_an_alert_at_its_offset_and_returns_the_next_one) {
    configure({15, 0});
    put(id_of(1), utc("2026-06-10 10:30"), true, utc("2026-06-09 12:00"));
    const auto outcome = pass(utc("2026-06-10 10:15:10"));
    EXPECT_EQ(posted_fires(), std::vector<Instant>{utc("2026-06-10 10:15")});
    EXPECT_EQ(door.posted[0].body, "Call " + id_of(1));
    EXPECT_EQ(counter.buckets, std::vector<std::string>{"notification"});
    EXPECT_EQ(outcome.next, utc("2026-06-10 10:30"));
}

// Five minutes late, the alert is posted all the same and keeps its planned instant; only the
// bucket it is counted in changes.
TEST_F(Pass, an_alert_posted_more_than_a_minute_late_counts_as_missed) {
    configure({15, 0});
    put(id_of(1), utc("2026-06-10 10:30"), true, utc("2026-06-09 12:00"));
    pass(utc("2026-06-10 10:20"));
    EXPECT_EQ(posted_fires(), std::vector<Instant>{utc("2026-06-10 10:15")});
    EXPECT_EQ(counter.buckets, std::vector<std::string>{"missed"});
}

TEST_F(Pass, an_entry_saved_after_its_alert_rings_only_when_the_alert_was_armed) {
    configure({0});
    // Last written an hour after its alert and never planned before that, so the user is taken to
    // have saved a date already past, and nothing rings.
    put(id_of(1), utc("2026-06-10 09:30"), true, utc("2026-06-10 10:30"));
    pass(utc("2026-06-10 10:30:05"));
    EXPECT_TRUE(door.posted.empty());

    put(id_of(2), utc("2026-06-10 11:30"), true, utc("2026-06-10 08:00"));
    pass(utc("2026-06-10 11:00"));  // planned while ahead: armed
    // An armed key is the entry id with the planned instant in milliseconds.
    EXPECT_TRUE(inner().armed.contains({id_of(2), millis_of(utc("2026-06-10 11:30"))}));
    // The same entry is written again an hour after its alert. Without the armed key this would
    // look just like entry 1 and the ring would be lost.
    put(id_of(2), utc("2026-06-10 11:30"), true, utc("2026-06-10 12:30"));
    pass(utc("2026-06-10 12:30:05"));
    EXPECT_EQ(posted_fires(), std::vector<Instant>{utc("2026-06-10 11:30")});
}

TEST_F(Pass, after_three_days_away_recent_alerts_come_first_then_the_ten_newest_late_ones) {
    configure({0});
    const Instant back = utc("2026-06-10 12:00");
    const Instant written = utc("2026-06-01 12:00");
    // Before the seen mark and before every alert, so no entry counts as saved after its alert.
    inner().seen = back - 72h;
    // The fifteen alerts lie two hours apart, from 70 hours before the return up to 42 hours
    // before it. That is more than the ten late ones that may ring.
    for (int n = 0; n < 15; ++n) put(id_of(100 + n), back - 70h + n * 2h, true, written);
    put(id_of(1), back - 5h, true, written);
    put(id_of(2), back - 1h, true, written);

    const auto first = pass(back);
    // Coming back nudges once and starts a hold of 120 seconds. The recent alerts ring at once,
    // oldest first, and the next instant is the end of the hold.
    EXPECT_EQ(nudges, 1);
    EXPECT_EQ(posted_fires(), (std::vector<Instant>{back - 5h, back - 1h}));
    EXPECT_EQ(first.next, back + 120s);
    EXPECT_EQ(inner().seen, back - 72h);  // held: the late ones are still ahead

    door.posted.clear();
    pass(back + 120s);
    std::vector<Instant> expected;
    // The late ones ring newest first: n = 14 is 42 hours before the return and n = 5 is 60 hours
    // before it. The five older ones, n = 0 to 4, are dropped.
    for (int n = 14; n >= 5; --n) expected.push_back(back - 70h + n * 2h);
    EXPECT_EQ(posted_fires(), expected);
    EXPECT_EQ(inner().seen, back + 120s);

    door.posted.clear();
    // The dropped alerts do not come back in a later pass, because the seen mark has moved beyond
    // them.
    pass(back + 180s);
    EXPECT_TRUE(door.posted.empty());
    EXPECT_EQ(nudges, 1);
}

TEST_F(Pass, late_alerts_ring_only_each_entrys_latest_and_ties_in_entry_id_order) {
    configure({60, 0});
    const Instant back = utc("2026-06-10 12:00");
    inner().seen = back - 72h;
    // With the hold already used up, the late alerts ring in this single pass instead of waiting
    // another two minutes.
    inner().hold_start = back - 1h;  // a hold that already ran out
    const Instant due = back - 48h;
    // Entry 9 is written before entry 3, so the order seen below cannot come from the order of
    // writing.
    put(id_of(9), due, true, utc("2026-06-01 00:00"));
    put(id_of(3), due, true, utc("2026-06-01 00:00"));
    pass(back);
    ASSERT_EQ(door.posted.size(), 2u);
    EXPECT_EQ(door.posted[0].id, id_of(3));
    EXPECT_EQ(door.posted[1].id, id_of(9));
    // Each entry has two late alerts, one at its due instant and one an hour earlier. Only the
    // later one rings; the earlier goes straight into the fired keys.
    EXPECT_EQ(posted_fires(), (std::vector<Instant>{due, due}));
    EXPECT_TRUE(
        inner().fired.contains({id_of(3), millis_of(due - 60min)}));  // consumed, never rings
}

TEST_F(Pass, a_reschedule_while_posting_keeps_the_seen_mark_and_nothing_rings_twice) {
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    pass(utc("2026-06-10 09:00"));
    // The mark as the 09:00 pass left it, before the alert at 10:00.
    const auto seen = inner().seen;
    door.while_posting = [this] { scheduler.reschedule(); };
    pass(utc("2026-06-10 10:00:01"));
    // A change that arrives during a pass may concern instants that pass has already covered.
    // Keeping the mark lets the next pass go over the same stretch again, and the fired key stops
    // the alert posted in between from ringing a second time.
    EXPECT_EQ(inner().seen, seen);
    door.while_posting = nullptr;
    pass(utc("2026-06-10 10:00:02"));
    EXPECT_EQ(door.posted.size(), 1u);
    EXPECT_EQ(inner().seen, utc("2026-06-10 10:00:02"));
}

TEST_F(Pass, the_clock_set_back_moves_the_seen_mark_back_at_once_and_rings_nothing_again) {
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    pass(utc("2026-06-10 10:00:01"));
    ASSERT_EQ(door.posted.size(), 1u);
    // The clock now reads almost a day earlier than the mark. The mark follows it back and is
    // saved at once; the file holds nothing but the number of milliseconds.
    pass(utc("2026-06-09 10:05"));
    EXPECT_EQ(read_file(temp.path() / "reminders-seen.json"),
              std::to_string(millis_of(utc("2026-06-09 10:05"))));
    // Time crosses 10:00 a second time, within a minute of the alert. Only the fired key, which
    // the jump back did not remove, keeps it silent.
    pass(utc("2026-06-10 10:00:30"));
    EXPECT_EQ(door.posted.size(), 1u);
}

TEST_F(Pass, a_failed_read_posts_nothing_and_clears_the_cache) {
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    pass(utc("2026-06-10 09:00"));
    // Makes sure there is a plan to lose; otherwise the check after the failure would prove
    // nothing.
    ASSERT_TRUE(memory.cache);
    // A read error cannot be provoked on demand in a healthy notebook file.
    read = [](auto, auto) { return std::nullopt; };
    scheduler.reschedule();
    const auto seen = inner().seen;
    // The alert is due, but without a fresh read nothing can be posted. The seen mark stays at
    // 09:00, so the failed pass does not pass the alert off as handled, and the emptied cache
    // forces another read.
    pass(utc("2026-06-10 10:00:01"));
    EXPECT_TRUE(door.posted.empty());
    EXPECT_FALSE(memory.cache);
    EXPECT_EQ(inner().seen, seen);
}

TEST_F(Pass, permission_refused_consumes_and_undecided_asks_and_waits) {
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    door.answer = AlertPermission::NotDetermined;
    // Undecided: the pass asks for the permission and leaves the alert unfired, so it is still
    // open for the next pass.
    pass(utc("2026-06-10 10:00:01"));
    EXPECT_EQ(door.requests, 1);
    EXPECT_TRUE(inner().fired.empty());
    door.answer = AlertPermission::Denied;
    // Refused: the alert is marked fired without being posted or counted. This is why granting the
    // permission a second later does not bring it back.
    pass(utc("2026-06-10 10:00:02"));
    EXPECT_TRUE(door.posted.empty());
    EXPECT_TRUE(counter.buckets.empty());
    EXPECT_EQ(inner().fired.size(), 1u);
    door.answer = AlertPermission::Granted;
    pass(utc("2026-06-10 10:00:03"));
    EXPECT_TRUE(door.posted.empty());
}

TEST_F(Pass, the_fired_file_lists_keys_by_entry_id) {
    configure({0});
    // Entry B is written before entry A, and both have the same instant, so the order in the file
    // can come only from the ids.
    put(id_of(0xB), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    put(id_of(0xA), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    pass(utc("2026-06-10 10:00:01"));
    const std::string ms = std::to_string(millis_of(utc("2026-06-10 10:00")));
    EXPECT_EQ(read_file(temp.path() / "reminders-fired.json"),
              "[[\"" + id_of(0xA) + "\"," + ms + "],[\"" + id_of(0xB) + "\"," + ms + "]]");
    // The new scheduler knows of the two rings only through the file just checked, and it must
    // still keep them silent.
    restart();
    door.posted.clear();
    pass(utc("2026-06-10 10:00:05"));
    EXPECT_TRUE(door.posted.empty());
}

TEST_F(Pass, an_idle_hour_writes_the_seen_file_about_six_times) {
    configure({0});
    put(id_of(1), utc("2026-06-11 10:00"), true, utc("2026-06-09 10:00"));
    const auto file = temp.path() / "reminders-seen.json";
    int writes = 0;
    std::string last;
    for (int minute = 0; minute < 60; ++minute) {
        pass(utc("2026-06-10 10:00") + minute * 1min);
        // A write is noticed by the content changing, since the mark differs each time it is
        // saved. Sixty passes a minute apart give six changes, about one in ten minutes; up to
        // that much of the mark can be missing after a restart.
        if (auto now = read_file(file); now != last) ++writes, last = now;
    }
    EXPECT_EQ(writes, 6);
}

TEST_F(Pass, without_a_writable_folder_reminders_still_ring_once_each) {
    const auto blocked = temp.path() / "blocked";
    // With a plain file in this place, no state file can be created below it, whatever rights the
    // test runs with.
    quorvane::testing::write_file(blocked, "a file where the folder should be");
    scheduler = NotificationScheduler::beside(blocked);
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    put(id_of(2), utc("2026-06-10 10:01"), true, utc("2026-06-09 10:00"));
    for (Instant at : {utc("2026-06-10 09:00"), utc("2026-06-10 10:00:01"),
                       utc("2026-06-10 10:01:01"), utc("2026-06-10 10:02")})
        pass(at);
    // The fired keys cannot be saved, yet the first alert does not ring again in the two later
    // passes: within one run the memory is enough.
    EXPECT_EQ(posted_fires(),
              (std::vector<Instant>{utc("2026-06-10 10:00"), utc("2026-06-10 10:01")}));
}

// Root writes into a read-only folder: the passes run as a user without
// privileges, over a notebook and a folder of its own whose write right it
// takes away midway.
TEST_F(Pass, in_a_read_only_folder_reminders_ring_once_each_and_a_restart_keeps_what_reached_the_disk) {
    quorvane::testing::UnprivilegedFolder folder;
    ASSERT_TRUE(folder.ready());
    const int status = quorvane::testing::run_unprivileged(folder.path(), [&] {
        // The fixture's notebook belongs to the parent: the child keeps it
        // untouched and opens one of its own.
        static std::shared_ptr<state::NotebookState> parents;
        // Static, so a reference to the parent's notebook outlives this function and replacing the
        // member below does not close it in the child.
        parents = notebook;
        auto opened = state::NotebookState::open(folder.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(opened).value();
        read = notebook_reader(notebook);
        // The state files get a folder apart from the notebook, so taking away the right to write
        // stops the first and leaves the second usable.
        const auto data = folder.path() / "data";
        std::filesystem::create_directories(data);
        scheduler = NotificationScheduler::beside(data);
        configure({0});
        put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
        put(id_of(2), utc("2026-06-10 10:01"), true, utc("2026-06-09 10:00"));
        pass(utc("2026-06-10 09:00"));
        pass(utc("2026-06-10 10:00:01"));
        ASSERT_EQ(posted_fires(), std::vector<Instant>{utc("2026-06-10 10:00")});

        // Reading and entering the folder stay allowed, so the files saved so far can still be
        // loaded after the restart.
        std::filesystem::permissions(data, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        // For root the changed rights would have no effect, and the rest would pass without
        // testing anything.
        ASSERT_NE(::access(data.c_str(), W_OK), 0) << "the subject may still write there";
        // The second ring's state cannot be saved: it is kept in memory.
        for (Instant at : {utc("2026-06-10 10:01:01"), utc("2026-06-10 10:01:30"), utc("2026-06-10 10:01:50")})
            pass(at);
        EXPECT_EQ(posted_fires(), (std::vector<Instant>{utc("2026-06-10 10:00"), utc("2026-06-10 10:01")}));

        // After a restart the first ring, which reached the disk, is not repeated.
        scheduler = NotificationScheduler::beside(data);
        configure({0});
        memory = PassMemory{};
        door.posted.clear();
        pass(utc("2026-06-10 10:01:55"));
        // Entry 1 alone is checked. The ring of entry 2 happened after the folder was closed to
        // writing, so its key never reached the disk and it may ring again.
        for (const auto& alert : door.posted) EXPECT_NE(alert.id, id_of(1)) << "rang again after the restart";
    });
    // The checks above ran in the child process; the parent learns of their outcome through this
    // status.
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status)) << status;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "data")) << "the subject did not run";
}

TEST_F(Pass, an_offset_beyond_any_date_is_skipped_and_the_others_ring) {
    // 2^60 minutes is about 6.9e19 seconds, more than a signed 64-bit number holds, so no instant
    // can be computed for this offset. It must drop out by itself and leave the offset 0 working.
    configure({std::int64_t{1} << 60, 0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    pass(utc("2026-06-10 09:00"));
    pass(utc("2026-06-10 10:00:01"));
    EXPECT_EQ(posted_fires(), std::vector<Instant>{utc("2026-06-10 10:00")});
}

// A reminder whose text two devices changed at once: the merge keeps the
// other text as a conflict copy carrying the same date, and only the note it
// copies rings.
TEST_F(Pass, a_conflicted_reminder_rings_once_and_its_copy_keeps_the_date_without_ringing) {
    configure({0});
    state::IdentityInstaller installer("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA");
    // The engine slot has to be filled with an identity before an entry can be saved through the
    // engine below.
    auto installed = notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& writer) { return notebook->install_on_slot(slot, writer, installer); });
    ASSERT_TRUE(installed) << installed.error().display();
    const auto id = quorvane_storage::domain::Uuid::parse(id_of(1));
    ASSERT_TRUE(id);
    auto reminder = quorvane_storage::repository::Entry::make(*id, "Call the plumber", to_timestamp(utc("2026-06-09 10:00")));
    reminder.kind = quorvane_storage::domain::EntryKind::Reminder;
    reminder.dueDate = to_timestamp(utc("2026-06-10 10:00"));
    reminder.hasTime = true;
    std::optional<quorvane_storage::domain::Uuid> copy;
    // Saves the way the sync engine does instead of through `put`. The entry and then the engine's
    // clock are saved inside one write call, and an error in either is returned from it.
    auto synced_save = [&](const quorvane_storage::repository::Entry& entry, bool displacing) {
        auto written = notebook->with_engine_slot([&](sync::EngineSlot& slot, state::Connection& writer) {
            return quorvane_storage::write(
                writer,
                [&](state::Connection& conn) -> sync::EngineResult<void> {
                    if (displacing) {
                        // The displacing save returns the id of the conflict copy if the merge
                        // made one, which is how the test finds it later.
                        auto made = sync::NotebookEngine(*slot).save_entry_displacing(conn, entry, entry.updatedAt);
                        if (!made) return quorvane_support::fail(std::move(made).error());
                        copy = *made;
                    } else if (auto saved = sync::NotebookEngine(*slot).save_entry(conn, entry,
                                                                                   entry.updatedAt);
                               !saved) {
                        return saved;
                    }
                    return sync::NotebookEngine(*slot).save_clock(conn);
                },
                [](const quorvane_storage::StorageError& e) { return sync::SyncFailure{false, e.to_string()}; });
        });
        ASSERT_TRUE(written);
    };
    synced_save(reminder, false);
    // Another device's editor, which never saw that text, writes its own.
    auto other = reminder;
    // Same id and same due date, with a newer stamp and another text, so the text is what the two
    // versions disagree on.
    other.text = "Call the plumber about the sink";
    other.updatedAt = to_timestamp(utc("2026-06-09 11:00"));
    synced_save(other, true);
    ASSERT_TRUE(copy) << "the merge kept no copy";
    auto copied = notebook->with_reader(
        [&](state::Connection& conn) { return quorvane_storage::repository::fetch(conn, *copy); });
    ASSERT_TRUE(copied && *copied);
    // The later text stays under the original id, and the copy receives the earlier one.
    EXPECT_EQ((*copied)->text, "Call the plumber");
    EXPECT_EQ((*copied)->dueDate, reminder.dueDate) << "the copy keeps the date a person sees";
    // The saves went past `put`, which would have announced the change itself.
    scheduler.reschedule();

    pass(utc("2026-06-10 09:00"));
    pass(utc("2026-06-10 10:00:01"));
    // Two reminders in the notebook now carry the date 10:00, and just the original may be posted.
    ASSERT_EQ(door.posted.size(), 1u);
    EXPECT_EQ(door.posted[0].id, id_of(1));
}

TEST_F(Pass, an_empty_notebook_gives_no_next_instant) {
    // With no next instant the loop falls back to its full minute of waiting.
    configure({0});
    EXPECT_FALSE(pass(utc("2026-06-10 10:00")).next);
}

TEST_F(Pass, a_cached_plan_spares_the_read_until_something_is_due_or_changed) {
    configure({0});
    put(id_of(1), utc("2026-06-10 10:00"), true, utc("2026-06-09 10:00"));
    int reads = 0;
    // The real reader is copied first, because the member is then replaced by the wrapper that
    // calls it.
    auto real = read;
    read = [&](auto window, auto limit) {
        ++reads;
        return real(window, limit);
    };
    pass(utc("2026-06-10 09:00"));
    pass(utc("2026-06-10 09:01"));
    pass(utc("2026-06-10 09:02"));
    // The plan made at 09:00 answers the two following passes as well: nothing was rescheduled and
    // the alert is still ahead.
    EXPECT_EQ(reads, 1);
    pass(utc("2026-06-10 10:00:01"));  // due: read afresh before posting
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(door.posted.size(), 1u);
}

}  // namespace
}  // namespace quorvane::notifications
