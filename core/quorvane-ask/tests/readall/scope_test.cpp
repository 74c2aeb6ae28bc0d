/*
 * Follows note ids from selection to loaded lines, then checks the conversion between time windows
 * and calendar days. Scope::of receives the ids in scope, newest first, and the pinned ones;
 * take_n picks from them, and load reads the pick through a MemoryLease under two limits. Loaded
 * notes come back in scope order even when pinned notes were taken first. In the second half, days
 * and period must undo each other in the time zone they are given.
 */
#include "quorvane_ask/readall/scope.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <quorvane_storage/windows.hpp>

#include "quorvane_ask/calendar.hpp"
#include "quorvane_ask/readall/confirm.hpp"
#include "notebook_doubles.hpp"

namespace quorvane_ask::readall::scope {
namespace {

using testing::id_of;
using testing::note;

std::vector<Uuid> ids(std::initializer_list<int> ns) {
    std::vector<Uuid> out;
    for (int n : ns) out.push_back(id_of(n));
    return out;
}

const date::time_zone* utc() {
    return date::locate_zone("UTC");
}

std::vector<std::string> line_ids(const Loaded& loaded) {
    std::vector<std::string> out;
    for (const auto& n : loaded.notes) out.push_back(n.id);
    return out;
}

// Loaded notes carry their id as text, so expected ids are converted the same way before
// comparing.
std::vector<std::string> texts(std::initializer_list<int> ns) {
    std::vector<std::string> out;
    for (int n : ns) out.push_back(id_of(n).text());
    return out;
}

TEST(TakeN, pinned_notes_first_then_the_newest) {
    const auto scope = Scope::of(ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), ids({4, 8, 12}));
    EXPECT_EQ(scope.total, 13u);
    // The pinned 4, 8 and 12 fill three places and the newest unpinned, 1 and 2, fill the rest.
    // The taken list keeps that priority, while ordered returns the same five to scope order.
    const auto five = scope.take_n(5);
    EXPECT_EQ(five.taken, ids({4, 8, 12, 1, 2}));
    EXPECT_EQ(five.ordered, ids({1, 2, 4, 8, 12}));
    EXPECT_EQ(five.from_pinned, 3u);

    // With fewer places than pinned notes, the first pinned ones win and from_pinned counts just
    // those taken. A request for 100 is capped at the 13 in scope.
    EXPECT_EQ(scope.take_n(2), (TakeN{ids({4, 8}), ids({4, 8}), 2}));
    EXPECT_EQ(scope.take_n(0), TakeN{});
    EXPECT_EQ(scope.take_n(100).ordered, scope.in_scope);
}

TEST(Load, stops_right_after_the_note_that_passes_the_allowance) {
    testing::MemoryLease lease({note(1, ""), note(2, " \n "), note(3, "abc"), note(4, "def")});
    const auto take = Scope::of(ids({1, 2, 3, 4}), {}).take_n(4);
    // Either limit at zero is enough to stop the load. The empty and the blank note use up
    // nothing, so note 3 is the first to pass the limit; it is still kept, and note 4 is not.
    for (const Limits limits : {Limits{0, 9}, Limits{9, 0}}) {
        auto loaded = load(lease, take, limits, utc());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(line_ids(*loaded), texts({1, 2, 3}));
        EXPECT_EQ(loaded->missing, 0u);
    }
}

TEST(Load, counts_deleted_notes_only_up_to_the_stop) {
    testing::MemoryLease lease({note(1, "abcd"), note(2, "abcd"), note(3, "abcd")});
    // Id 99 has no entry and comes before the stop, so it counts as missing; 98 comes after it and
    // does not. Note 1 stays within the limits and note 2 passes them. With wide limits both
    // absent ids are counted.
    const auto take = Scope::of(ids({1, 99, 2, 3, 98}), {}).take_n(5);
    auto loaded = load(lease, take, Limits{1, 1}, utc());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(line_ids(*loaded), texts({1, 2}));
    EXPECT_EQ(loaded->missing, 1u);

    auto all = load(lease, take, Limits{100, 100}, utc());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->missing, 2u);
}

TEST(Load, puts_the_pinned_first_take_back_in_scope_order) {
    testing::MemoryLease lease({note(1, "a"), note(2, "b"), note(3, "c")});
    const auto take = Scope::of(ids({1, 2, 3}), ids({3})).take_n(3);
    // This confirms the pick really starts with the pinned note; otherwise the order check below
    // would prove nothing.
    ASSERT_EQ(take.taken, ids({3, 1, 2}));
    auto loaded = load(lease, take, Limits{100, 100}, utc());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(line_ids(*loaded), texts({1, 2, 3}));
}

TEST(Load, reads_in_chunks_of_250) {
    std::vector<quorvane_storage::repository::Entry> entries;
    std::vector<Uuid> scope_ids;
    for (int i = 1; i <= 600; ++i) {
        entries.push_back(note(i, "n"));
        scope_ids.push_back(id_of(i));
    }
    testing::MemoryLease lease(entries);
    std::vector<std::size_t> chunks;
    // The reader passed as the last argument replaces the default one. It notes each chunk's size
    // and then does the real lookup, so 600 ids show up as 250, 250 and 100.
    const ChunkReader counting = [&](quorvane_storage::Connection& conn,
                                     const std::vector<Uuid>& chunk) {
        chunks.push_back(chunk.size());
        return quorvane_storage::windows::lean_entries_by_id(conn, chunk);
    };
    auto loaded =
        load(lease, Scope::of(scope_ids, {}).take_n(600), Limits{4000, 10}, utc(), counting);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->notes.size(), 600u);
    EXPECT_EQ(chunks, (std::vector<std::size_t>{250, 250, 100}));
}

TEST(Load, a_lease_that_does_not_run_is_cancelled_and_a_storage_fault_is_reported) {
    testing::MemoryLease lease({note(1, "a")});
    const auto take = Scope::of(ids({1}), {}).take_n(1);
    // The lease now returns without calling the work it was given, as for a stale pin. load must
    // report that as a cancellation and not as an empty result.
    lease.runs = false;
    auto stale = load(lease, take, Limits{10, 10}, utc());
    ASSERT_FALSE(stale);
    EXPECT_EQ(std::get<LlmError>(stale.error().cause), LlmError::cancelled());

    lease.runs = true;
    // The lease runs again but the read itself fails. The storage error must come through as its
    // own kind of cause, distinct from a cancellation.
    const ChunkReader failing = [](quorvane_storage::Connection&, const std::vector<Uuid>&)
        -> quorvane_storage::StorageResult<std::vector<quorvane_storage::repository::Entry>> {
        return quorvane_support::fail(quorvane_storage::StorageError::sqlite(11, "torn"));
    };
    auto failed = load(lease, take, Limits{10, 10}, utc(), failing);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(failed.error().cause));
}

}  // namespace
}  // namespace quorvane_ask::readall::scope

namespace quorvane_ask::readall::confirm {
namespace {

using namespace std::chrono;

// Berlin moves its clocks forward on 30 March 2025, so this month lasts 743 hours and not 744.
// Counting in steps of 24 hours would miss the local midnight at the end. The window's end is
// exclusive, 1 April at 00:00, while the last day is inclusive, 31 March.
TEST(ConfirmedDays, a_whole_month_window_and_its_days_invert_each_other) {
    const auto* berlin = date::locate_zone("Europe/Berlin");  // a clock change inside March
    const auto start = calendar::resolve_local(
        berlin, quorvane_parser::calendar::make_local(date::year{2025} / 3 / 1));
    const auto end = calendar::resolve_local(
        berlin, quorvane_parser::calendar::make_local(date::year{2025} / 4 / 1));
    const Period window{"March", start.utc, end.utc};
    const Days expected{date::year{2025} / 3 / 1, date::year{2025} / 3 / 31};
    EXPECT_EQ(days(window, berlin), expected);

    // The label is rebuilt from the two days and no longer says March, so start and end are
    // compared field by field.
    const auto back = period(expected.first, expected.last, berlin);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->label, "2025-03-01 to 2025-03-31");
    EXPECT_EQ(back->start, window.start);
    EXPECT_EQ(back->end, window.end);
}

TEST(ConfirmedDays, an_empty_window_is_one_day_and_reversed_days_are_none) {
    const auto* utc = date::locate_zone("UTC");
    const auto at = quorvane_storage::domain::Timestamp{sys_days{2026y / 5 / 4} + hours{9}};
    const date::year_month_day day{date::year{2026} / 5 / 4};
    // Start and end are the same instant, so stepping back from an exclusive end would land before
    // the start; the result is 4 May for both days.
    EXPECT_EQ(days(Period{"", at, at}, utc), (Days{day, day}));
    EXPECT_FALSE(period(date::year{2026} / 5 / 4, date::year{2026} / 5 / 3, utc));
    // 30 February is no calendar day, so there is no period even though it sorts before 3 March.
    EXPECT_FALSE(period(date::year{2026} / 2 / 30, date::year{2026} / 3 / 3, utc));
    EXPECT_TRUE(period(day, day, utc));
}

}  // namespace
}  // namespace quorvane_ask::readall::confirm
