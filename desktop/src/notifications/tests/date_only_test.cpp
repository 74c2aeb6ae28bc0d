/*
 * Checks when an entry with a day but no time of its own rings: at the configured local time of
 * that day, less each alert offset. A test puts an entry with the moment it was written, then runs
 * passes at chosen instants and compares the fires that were posted. Between passes a row for the
 * entry holds its ring time and whether it has rung, in memory and in reminders-date-only.json, so
 * that a restart neither loses nor repeats a ring. The last tests call date_only::settle directly
 * with rows of their own.
 */
#include <gtest/gtest.h>

#include "notifications/tests/pass_fixture.hpp"

namespace quorvane::notifications {
namespace {

using testing::id_of;
using testing::utc;
using namespace std::chrono_literals;

class DateOnly : public testing::PassTest {
protected:
    const std::string id = id_of(1);
    // The entry's day: local midnight of 2026-06-10.
    Instant day() { return local("2026-06-10 00:00"); }
};

TEST_F(DateOnly, rings_at_the_configured_local_time) {
    configure({0});
    put(id, day(), false, local("2026-06-10 09:00"));
    // A pass also reports when the next one is needed, here the default ring time of 17:00.
    EXPECT_EQ(pass(local("2026-06-10 09:00:05")).next, local("2026-06-10 17:00"));
    pass(local("2026-06-10 17:00:01"));
    // The pass ran a second late, but the fire carries the time it was due, not the time of the
    // pass.
    EXPECT_EQ(posted_fires(), std::vector<Instant>{local("2026-06-10 17:00")});
    EXPECT_TRUE(inner().date_only_rows.at(id).rang);
}

// Written at 18:00, an hour after the day's ring, the entry has nothing left to wait for, so
// neither a row nor a file is made.
TEST_F(DateOnly, written_after_its_time_it_neither_rings_nor_keeps_a_row) {
    configure({0});
    put(id, day(), false, local("2026-06-10 18:00"));
    pass(local("2026-06-10 18:00:05"));
    EXPECT_TRUE(door.posted.empty());
    EXPECT_TRUE(inner().date_only_rows.empty());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "reminders-date-only.json"));
}

TEST_F(DateOnly, counts_offsets_back_from_the_ring_and_the_row_holds_the_last_alert) {
    struct Case {
        std::vector<std::int64_t> offsets;
        std::vector<Instant> fires;
        Instant row_ring;
    };
    // Offsets 0 and 30 ring at 16:30 and 17:00, and the row holds the later one. With 30 alone the
    // last alert is 16:30, so the row holds that and not the configured 17:00.
    const Case cases[] = {
        {{0, 30},
         {local("2026-06-10 16:30"), local("2026-06-10 17:00")},
         local("2026-06-10 17:00")},
        {{30}, {local("2026-06-10 16:30")}, local("2026-06-10 16:30")},
    };
    for (const auto& c : cases) {
        restart();
        door.posted.clear();
        std::filesystem::remove(temp.path() / "reminders-fired.json");
        configure(c.offsets);
        put(id, day(), false, local("2026-06-10 09:00"));
        pass(local("2026-06-10 09:00:05"));
        EXPECT_EQ(inner().date_only_rows.at(id).ring_ms, millis_of(c.row_ring));
        for (Instant fire : c.fires) pass(fire + 1s);
        EXPECT_EQ(posted_fires(), c.fires);
        std::filesystem::remove(temp.path() / "reminders-date-only.json");
    }
}

// The 30-minute alert would fall at 16:30, before the entry was written at 16:45, so only the
// 17:00 alert is left.
TEST_F(DateOnly, an_alert_before_the_entry_was_written_does_not_ring) {
    configure({0, 30});
    put(id, day(), false, local("2026-06-10 16:45"));
    pass(local("2026-06-10 16:45:01"));
    pass(local("2026-06-10 17:00:01"));
    EXPECT_EQ(posted_fires(), std::vector<Instant>{local("2026-06-10 17:00")});
}

TEST_F(DateOnly, a_day_missed_while_closed_rings_once_when_the_scheduler_returns) {
    configure({0});
    put(id, day(), false, local("2026-06-10 09:00"));
    // This pass comes before the ring and leaves a row on disk for the restarted scheduler to
    // find.
    pass(local("2026-06-10 16:00"));
    restart();
    pass(local("2026-06-10 19:00"));
    // A second pass after the late ring, to show that the missed day is not rung again.
    pass(local("2026-06-10 19:01"));
    EXPECT_EQ(posted_fires(), std::vector<Instant>{local("2026-06-10 17:00")});
}

TEST_F(DateOnly, a_changed_time_keeps_the_days_ring_and_a_rung_day_stays_rung) {
    struct Case {
        std::uint32_t new_hour;
        bool rang_first;
        std::vector<Instant> fires;
    };
    // The change is made at noon in the first two cases. A new time of 09:00 is already past, so
    // the day keeps its 17:00 ring; 20:00 is still ahead, so the ring moves there. In the third
    // case 17:00 has already rung, and the move to 20:00 adds no second ring.
    const Case cases[] = {
        {9, false, {local("2026-06-10 17:00")}},
        {20, false, {local("2026-06-10 20:00")}},
        {20, true, {local("2026-06-10 17:00")}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(temp.path() / "reminders-fired.json");
        std::filesystem::remove(temp.path() / "reminders-date-only.json");
        restart();
        door.posted.clear();
        configure({0});
        put(id, day(), false, local("2026-06-10 09:00"));
        pass(local("2026-06-10 12:00"));
        if (c.rang_first) pass(local("2026-06-10 17:00:01"));
        configure({0}, c.new_hour);
        pass(c.rang_first ? local("2026-06-10 17:30") : local("2026-06-10 12:00:01"));
        // After a first ring this steps back from 17:30, and even then nothing is posted twice.
        pass(local("2026-06-10 17:00:01"));
        pass(local("2026-06-10 20:00:01"));
        pass(local("2026-06-10 21:00"));
        EXPECT_EQ(posted_fires(), c.fires) << c.new_hour;
    }
}

TEST_F(DateOnly, clock_changes_resolve_to_the_due_instant_or_the_earlier_wall_time) {
    struct Case {
        const char* local_day;
        std::uint32_t minute;
        Instant ring;
    };
    // Minutes count from local midnight: 150 is 02:30 and 90 is 01:30. The skipped time and the
    // out-of-range 1440 both fall back to the entry's own due instant, midnight. The repeated
    // 01:30 takes its first occurrence, four hours behind UTC, which gives 05:30 UTC.
    const Case cases[] = {
        // 02:30 does not exist on 2026-03-08 in New York.
        {"2026-03-08 00:00", 150, local("2026-03-08 00:00")},
        // 01:30 happens twice on 2026-11-01: first in daylight time.
        {"2026-11-01 00:00", 90, utc("2026-11-01 05:30")},
        {"2026-06-10 00:00", 1440, local("2026-06-10 00:00")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(date_only::ring_on(local(c.local_day), c.minute, zone), c.ring) << c.local_day;
}

TEST_F(DateOnly, a_done_entry_loses_its_row_and_no_rows_delete_the_file) {
    configure({0});
    put(id, day(), false, local("2026-06-10 09:00"));
    pass(local("2026-06-10 09:00:05"));
    ASSERT_TRUE(std::filesystem::exists(temp.path() / "reminders-date-only.json"));
    // Writes the same entry again as done, before its ring. Its row was the only one, so the file
    // goes with it.
    put(id, day(), false, local("2026-06-10 10:00"), /*done=*/true);
    pass(local("2026-06-10 10:00:05"));
    EXPECT_TRUE(inner().date_only_rows.empty());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "reminders-date-only.json"));
}

TEST_F(DateOnly, a_row_whose_ring_was_delivered_becomes_rung_without_a_new_fire) {
    const Millis ring = millis_of(local("2026-06-10 17:00"));
    // The row holds the day, the minute of the day (1020 is 17 times 60), the ring time and the
    // rung flag. It still says not rung, while the delivered keys passed to settle already hold
    // this ring.
    const date_only::Rows rows{{id, {millis_of(day()), 1020, ring, false}}};
    Candidate candidate{id, "", day(), local("2026-06-10 09:00"), false, false, 1};
    const auto settled =
        date_only::settle({candidate}, RememberedConfig{}, zone, local("2026-06-10 17:05"), rows,
                          std::nullopt, KeySet{{id, ring}});
    EXPECT_TRUE(settled.rows.at(id).rang);
    // At 17:05 the ring is past and would otherwise be due; the delivered key is what keeps it
    // from being posted twice.
    EXPECT_TRUE(settled.fires_of(candidate, RememberedConfig{}).empty());
}

TEST_F(DateOnly, switched_off_nothing_fires_and_the_rows_stay) {
    // The values 1, 2 and 3 match neither the entry's day nor the configured time, so any
    // recalculation while reminders are off would show up as a changed row.
    const date_only::Rows rows{{id, {1, 2, 3, false}}};
    Candidate candidate{id, "", day(), local("2026-06-10 09:00"), false, false, 1};
    RememberedConfig off;
    off.enabled = false;
    const auto settled = date_only::settle({candidate}, off, zone, local("2026-06-10 17:05"), rows,
                                           std::nullopt, {});
    EXPECT_EQ(settled.rows, rows);
    EXPECT_TRUE(settled.fires_of(candidate, off).empty());
}

}  // namespace
}  // namespace quorvane::notifications
