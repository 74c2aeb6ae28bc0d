/*
 * Fills an in-memory notebook with numbered entries at minute offsets and checks which of them the
 * window queries return, and in what order. Tests that use add() queue entries, change fields
 * through the reference it returns, then call store(), and only then query. Results are compared
 * as lists of entry numbers, so a wrong order fails as surely as a wrong member. The cut by tiers
 * is also checked alone, on a plain vector without a database.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "quorvane_storage/windows.hpp"
#include "test_db.hpp"

namespace quorvane_storage::windows {
namespace {

using domain::EntryKind;
using testing::exec;
using testing::id_of;
using testing::minute;
using testing::note;
using testing::number_of;
using testing::numbers;
using testing::put;

// A limit no test's row count reaches, so the window alone decides what comes back.
constexpr std::int64_t kAll = INT64_MAX;

class ItemWindows : public ::testing::Test {
protected:
    void SetUp() override { conn_ = testing::memory_notebook(); }

    // The due date stays unset unless one is given. Changes made through the returned reference
    // reach the database only if they come before store().
    Entry& add(unsigned n, EntryKind kind, std::optional<std::int64_t> due, std::int64_t created = 0) {
        entries_.push_back(note(n, created));
        Entry& e = entries_.back();
        e.kind = kind;
        if (due) e.dueDate = minute(*due);
        return e;
    }
    void store() {
        for (const auto& e : entries_) put(conn_, e);
    }

    // Only a starting value: SetUp replaces it before each test body runs.
    Connection conn_ = Connection::open_in_memory().value();
    // A deque keeps references from add() valid while later adds grow it; a vector could move its
    // entries and leave them dangling.
    std::deque<Entry> entries_;
};

TEST_F(ItemWindows, for_due_route_picks_due_or_scheduled_items) {
    add(1, EntryKind::Todo, 100);      // open to-do, due before now
    add(2, EntryKind::Reminder, 110);  // reminder whose time has passed
    add(3, EntryKind::Note, 120);      // dated note
    add(4, EntryKind::Reminder, 130).done = true;
    add(5, EntryKind::Reminder, 500);  // outside the window
    store();
    const Window w{minute(0), minute(200)};
    // Later than every due time in the window, so reminder 2 (due at 110) has already passed.
    const auto now = minute(300);
    // In a closed window the label decides: lowercase "overdue" at its start gives only the open
    // to-do 1, while "Overdue" is treated like "this week" and gives all three items not done.
    // Open-ended, both labels give 1 and 2, without the dated note. Entry 4 is done and entry 5
    // lies at 500, so neither appears.
    struct Case {
        const char* label;
        bool open_ended;
        std::vector<unsigned> expected;
    } cases[] = {
        {"overdue", false, {1}},
        {"overdue items this week", false, {1}},
        {"Overdue", false, {1, 2, 3}},
        {"this week", false, {1, 2, 3}},
        {"overdue", true, {1, 2}},
        {"from now on", true, {1, 2}},
    };
    for (const Case& c : cases) {
        auto got = for_due_route(conn_, w, c.label, kAll, now, c.open_ended);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(numbers(*got), c.expected) << c.label << (c.open_ended ? " (open-ended)" : "");
    }
    // A reminder still ahead of now is a due item; limits are bound.
    EXPECT_EQ(numbers(*due_items(conn_, w, kAll, minute(105))), (std::vector<unsigned>{1, 2}));
    // The limit keeps the earliest due: 1 at 100 comes before 2 at 110.
    EXPECT_EQ(numbers(*due_items(conn_, w, 1, minute(105))), (std::vector<unsigned>{1}));
}

TEST_F(ItemWindows, completed_todos_count_from_start_to_before_end) {
    auto done = [&](unsigned n, std::optional<std::int64_t> completed, std::int64_t updated) {
        Entry& e = add(n, EntryKind::Todo, std::nullopt);
        e.done = true;
        if (completed) e.completedAt = minute(*completed);
        e.updatedAt = minute(updated);
    };
    done(1, 10, 10);             // exactly at the start: in
    done(2, 20, 20);             // exactly at the end: out
    done(3, std::nullopt, 15);   // no completion time, updated inside: in
    done(4, 5, 15);              // completed before, updated inside: out
    add(5, EntryKind::Todo, std::nullopt).completedAt = minute(12);  // not done
    store();
    auto got = completed_todos(conn_, Window{minute(10), minute(20)}, kAll);
    ASSERT_TRUE(got) << got.error().to_string();
    // Latest first: 3 counts at its update time, 15, and 1 at its completion, 10.
    EXPECT_EQ(numbers(*got), (std::vector<unsigned>{3, 1}));
}

TEST_F(ItemWindows, open_work_orders_dated_first_then_newest) {
    add(1, EntryKind::Todo, std::nullopt, 10);
    add(2, EntryKind::Todo, std::nullopt, 30);
    add(3, EntryKind::Todo, 50, 5);         // overdue against `from`: still open
    add(4, EntryKind::Reminder, 400, 1);
    add(5, EntryKind::Reminder, 50, 1);     // due before `from`: not open
    add(6, EntryKind::Reminder, std::nullopt, 40);  // undated reminder: only upcoming
    add(7, EntryKind::Todo, 400, 2).done = true;
    add(8, EntryKind::Reminder, 600, 3).done = true;
    store();
    const auto from = minute(100);
    // Dated items come by due time (3 at 50, 4 at 400), then undated to-dos by creation, newest
    // first (2 at 30, 1 at 10).
    EXPECT_EQ(numbers(*open_items(conn_, UINT64_MAX, from)), (std::vector<unsigned>{3, 4, 2, 1}));
    EXPECT_EQ(numbers(*open_items(conn_, 2, from)), (std::vector<unsigned>{3, 4}));
    // Zero means no rows, not no limit.
    EXPECT_TRUE(open_items(conn_, 0, from)->empty());
    // Being done does not exclude a reminder here: 8 follows 4 by due time, and the undated 6
    // comes last.
    EXPECT_EQ(numbers(*upcoming_reminders(conn_, from, UINT64_MAX)), (std::vector<unsigned>{4, 8, 6}));
}

TEST_F(ItemWindows, activity_keeps_reminders_and_todos_first_and_the_latest_notes) {
    const Window w{minute(1000), minute(2000)};
    for (unsigned n = 1; n <= 20; ++n) {
        Entry& e = add(n, n <= 10 ? EntryKind::Reminder : EntryKind::Note, std::nullopt, 1000 + n * 10);
        if (n == 5) e.kind = EntryKind::Todo;
    }
    // Created before the window, completed inside it: its activity time is the completion.
    Entry& late = add(21, EntryKind::Todo, std::nullopt, 10);
    late.done = true;
    late.completedAt = minute(1001);
    add(22, EntryKind::Note, std::nullopt, 10);  // untouched
    store();

    auto all = activity_entries(conn_, w, 100);
    ASSERT_TRUE(all) << all.error().to_string();
    // Entries 1 to 20 were created inside the window, at 1010 to 1200, and 21 was completed in it;
    // 22 is not counted.
    EXPECT_EQ(all->touched, 21u);
    ASSERT_EQ(all->entries.size(), 21u);
    EXPECT_EQ(numbers(all->entries).front(), 21u);
    EXPECT_EQ(activity_time(all->entries.front(), w), minute(1001));

    auto cut = activity_entries(conn_, w, 13);
    ASSERT_TRUE(cut);
    // Reminders and to-dos take 11 of the 13 places (21 and 1 to 10); the two left go to the
    // latest notes, 19 and 20.
    EXPECT_EQ(numbers(cut->entries), (std::vector<unsigned>{21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 20}));

    auto none = activity_entries(conn_, w, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries.empty());
    // The touched count is of the entries before the cut, so a limit of 0 leaves it at 21.
    EXPECT_EQ(none->touched, 21u);
}

TEST_F(ItemWindows, a_busy_period_keeps_its_newest_work) {
    exec(conn_, "BEGIN");
    for (unsigned n = 0; n < 2500; ++n) put(conn_, note(n, n));
    exec(conn_, "COMMIT");
    auto got = activity_entries(conn_, Window{minute(0), minute(10000)}, UINT64_MAX);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->touched, 2500u);
    // The row cap holds even with the largest limit, while touched still counts all 2500. Numbers
    // 500 to 2499 remain, so the 500 oldest were dropped.
    ASSERT_EQ(got->entries.size(), ACTIVITY_ROWS);
    EXPECT_EQ(numbers(got->entries).front(), 500u);
    EXPECT_EQ(numbers(got->entries).back(), 2499u);
}

TEST(PrioritisedCut, higher_tiers_take_the_room_first_and_keep_their_latest) {
    std::vector<Entry> input;
    for (unsigned n = 0; n < 10; ++n) input.push_back(note(n, n));
    // Even numbers get tier 0, which ranks above tier 1.
    auto tier = [](const Entry& e) { return number_of(e.id) % 2; };
    EXPECT_EQ(numbers(prioritised_cut(input, 3, tier, 2)), (std::vector<unsigned>{4, 6, 8}));
    // All five even entries fit, leaving two places for the latest odd ones. The result runs tier
    // by tier, so 8 stands before 7.
    EXPECT_EQ(numbers(prioritised_cut(input, 7, tier, 2)), (std::vector<unsigned>{0, 2, 4, 6, 8, 7, 9}));
    EXPECT_TRUE(prioritised_cut(input, 0, tier, 2).empty());
    EXPECT_EQ(prioritised_cut(input, 50, tier, 2).size(), 10u);
}

}  // namespace
}  // namespace quorvane_storage::windows
