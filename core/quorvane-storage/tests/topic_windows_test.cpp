/*
 * Tests the reads that fill a topic view: choosing and ordering rows in memory, then loading
 * entries from an SQLite notebook by id or by row number. The in-memory tests build rows and
 * entries by hand, while the fixture tests write notes first and read them back. A statement log
 * attached to the connection shows how ids are split into chunks and that empty input runs no SQL.
 * Note number n is usually created at minute n, so a higher number means a newer entry and
 * expected orders can be read from the numbers.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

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

// The row number is given apart from n, so a test can set two rows to the same time or the same
// row number while their ids differ.
TopicRow row(std::int64_t rowid, unsigned n, std::int64_t created, bool pinned = false) {
    return TopicRow{rowid, id_of(n), minute(created), pinned, std::nullopt};
}

// Counts the statements a connection runs and the values each binds.
struct StatementLog {
    // One element per traced statement, in the order they ran, so the size is the statement count.
    std::vector<int> parameters;

    // SQLite keeps the raw pointer to this log, so the log must stay alive and in place while the
    // connection runs statements.
    void attach(Connection& conn) {
        sqlite3_trace_v2(
            conn.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* self, void* stmt, void* sql) -> int {
                // SQLite reports the start of a trigger as an SQL comment through the same
                // callback; counting it would add an element for a statement the caller never
                // issued.
                if (std::string_view(static_cast<const char*>(sql)).starts_with("--")) return 0;  // triggers
                static_cast<StatementLog*>(self)->parameters.push_back(
                    sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
                return 0;
            },
            this);
    }
};

class TopicWindows : public ::testing::Test {
protected:
    void SetUp() override { conn_ = testing::memory_notebook(); }
    // One transaction around all inserts spares a commit per note, which matters at 2500 notes.
    void many(unsigned count) {
        exec(conn_, "BEGIN");
        for (unsigned n = 1; n <= count; ++n) put(conn_, note(n, n));
        exec(conn_, "COMMIT");
    }
    std::int64_t rowid_of(unsigned n) {
        return std::stoll(testing::scalar(conn_, "SELECT rowid FROM entry WHERE id = '" + id_of(n).text() + "'"));
    }
    // Only gives the member a value to start with; SetUp replaces it before each test body.
    Connection conn_ = Connection::open_in_memory().value();
};

TEST(LoadBound, keeps_every_pinned_row_and_fills_the_rest_in_order) {
    std::vector<TopicRow> rows;
    // Pinned are n = 0, 70, ..., 2030, which makes 30 of the 2100 rows and leaves 1970 places for
    // unpinned ones.
    for (unsigned n = 0; n < 2100; ++n) rows.push_back(row(n + 1, n, n, n % 70 == 0));
    auto kept = load_bound(rows);
    ASSERT_EQ(kept.size(), 2000u);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const TopicRow& r) { return r.isPinned; }), 30);
    // The 1970 unpinned rows are the first ones, and the order is kept.
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](auto& a, auto& b) { return a.rowid < b.rowid; }));
    // The 1970th unpinned row is n = 1998, at index 1998. Every later unpinned row is dropped, so
    // n = 2030 with row number 2031 comes next.
    EXPECT_EQ(kept[1999].rowid, 2031);  // 1970 unpinned + 29 pinned up to there, the 30th pinned after
    // With every row pinned the bound gives way: pinned rows are kept even beyond 2000.
    for (auto& r : rows) r.isPinned = true;
    EXPECT_EQ(load_bound(rows).size(), 2100u);
}

// A negative result puts the first argument earlier. The last case has different ids but the same
// time and row number and compares equal, so the id takes no part.
TEST(NewestFirst, breaks_equal_times_by_the_higher_row_number) {
    EXPECT_TRUE(newest_first(row(1, 1, 20), row(2, 2, 10)) < 0);
    EXPECT_TRUE(newest_first(row(9, 1, 10), row(2, 2, 10)) < 0);
    EXPECT_TRUE(newest_first(row(2, 1, 10), row(9, 2, 10)) > 0);
    EXPECT_TRUE(newest_first(row(2, 1, 10), row(2, 2, 10)) == 0);
}

TEST(TopicCut, takes_pinned_then_todos_then_notes) {
    std::vector<Entry> input;
    for (unsigned n = 0; n < 15; ++n) {
        Entry e = note(n, n);
        if (n < 5) e.isPinned = true;
        else if (n < 10) e.kind = EntryKind::Todo;
        input.push_back(e);
    }
    // Shuffle creation times so the final sort is visible.
    std::swap(input[0].createdAt, input[9].createdAt);
    EXPECT_EQ(numbers(prioritised_topic_cut(input, 8)), (std::vector<unsigned>{9, 1, 2, 3, 4, 7, 8, 0}));
    // A limit that covers the whole input returns it untouched: the swapped times are still out of
    // order here.
    EXPECT_EQ(prioritised_topic_cut(input, 15), input);
    EXPECT_EQ(topic_tier(input[0]), 0u);
    EXPECT_EQ(topic_tier(input[6]), 1u);
    EXPECT_EQ(topic_tier(input[12]), 2u);
}

TEST_F(TopicWindows, reads_by_id_in_chunks_of_250_and_answer_each_entry_once) {
    many(300);
    std::vector<Uuid> ids;
    for (unsigned n = 1; n <= 250; ++n) ids.push_back(id_of(n));
    ids.push_back(id_of(7));  // again, in the second chunk
    StatementLog log;
    log.attach(conn_);
    auto rows = topic_rows_by_id(conn_, ids);
    ASSERT_TRUE(rows) << rows.error().to_string();
    // Each id binds two values, so the full chunk of 250 ids binds 500 and the one left over binds
    // 2.
    EXPECT_EQ(log.parameters, (std::vector<int>{500, 2}));
    ASSERT_EQ(rows->size(), 250u);
    // The rows come back newest first over both chunks, not in the order the ids were given.
    EXPECT_EQ(number_of(rows->front().id), 250u);
    EXPECT_EQ(number_of(rows->back().id), 1u);

    log.parameters.clear();
    auto lean = lean_entries_by_id(conn_, ids);
    ASSERT_TRUE(lean);
    EXPECT_EQ(log.parameters, (std::vector<int>{500, 2}));
    EXPECT_EQ(lean->size(), 251u);  // the repeat sits in its own chunk
    EXPECT_EQ(number_of(lean->back().id), 7u);

    std::vector<std::pair<std::int64_t, std::string>> pairs;
    for (unsigned n = 1; n <= 300; ++n) pairs.emplace_back(rowid_of(n), id_of(n).text());
    // That makes 501 pairs. The first 500 hold 1 to 300 and then 1 to 200 again, which are
    // answered once within the chunk; 201 falls into the second chunk and is answered again, hence
    // 301 entries.
    for (unsigned n = 1; n <= 201; ++n) pairs.emplace_back(rowid_of(n), id_of(n).text());
    // rowid_of runs a traced statement on each call, so the log must be emptied after the pairs
    // are built.
    log.parameters.clear();
    auto by_rowid = entries_by_rowid(conn_, pairs);
    ASSERT_TRUE(by_rowid);
    EXPECT_EQ(log.parameters, (std::vector<int>{500, 1}));
    EXPECT_EQ(by_rowid->size(), 301u);

    log.parameters.clear();
    EXPECT_TRUE(topic_rows_by_id(conn_, {})->empty());
    EXPECT_TRUE(lean_entries_by_id(conn_, {})->empty());
    EXPECT_TRUE(entries_by_rowid(conn_, {})->empty());
    EXPECT_EQ(topic_slice(conn_, {})->total, 0u);
    EXPECT_TRUE(log.parameters.empty());
}

TEST_F(TopicWindows, lower_case_ids_are_found_and_bad_rows_are_skipped) {
    auto pinned = note(1, 30, "garden plans");
    pinned.isPinned = true;
    pinned.categoryID = id_of(99);
    put(conn_, pinned);
    put(conn_, note(2, 20, "garden party"));
    put(conn_, note(3, 10, "garden tools"));
    exec(conn_, "UPDATE entry SET id = lower(id) WHERE id = '" + id_of(2).text() + "'");
    // This text lacks the form a creation time is stored in, so the row readers skip entry 3 while
    // the whole-entry reader fails on it.
    exec(conn_, "UPDATE entry SET createdAt = '2026-01-01T00:10:00' WHERE id = '" + id_of(3).text() + "'");

    auto matched = topic_ids_newest(conn_, "\"garden\"*");
    ASSERT_TRUE(matched) << matched.error().to_string();
    ASSERT_EQ(numbers(*matched), (std::vector<unsigned>{1, 2}));
    EXPECT_TRUE(matched->front().isPinned);
    EXPECT_EQ(matched->front().categoryID, id_of(99));

    EXPECT_EQ(numbers(*topic_rows_by_id(conn_, {id_of(2), id_of(3)})), (std::vector<unsigned>{2}));
    // Entry 1 is newer but comes second, so this read follows the order of the request; 5 has no
    // row and is left out.
    EXPECT_EQ(numbers(*lean_entries_by_id(conn_, {id_of(2), id_of(5), id_of(1)})), (std::vector<unsigned>{2, 1}));
    // Whole entries decode as every entry read does: a bad creation time fails the read.
    EXPECT_FALSE(lean_entries_by_id(conn_, {id_of(3)}));
    // An unclosed quote is a syntax error in an FTS5 query and comes back as a failed result, not
    // as an empty match.
    EXPECT_FALSE(topic_ids_newest(conn_, "\"unclosed"));
}

// A row number alone does not identify an entry, since SQLite can hand a freed one to a new row.
// The read therefore has to match the number and the id together.
TEST_F(TopicWindows, a_reused_row_number_answers_nothing_for_the_old_id) {
    put(conn_, note(1, 1));
    const auto rowid = rowid_of(1);
    exec(conn_, "DELETE FROM entry");
    put(conn_, note(2, 2));  // takes the freed row number
    ASSERT_EQ(rowid_of(2), rowid);
    EXPECT_TRUE(entries_by_rowid(conn_, {{rowid, id_of(1).text()}})->empty());
    EXPECT_EQ(numbers(*entries_by_rowid(conn_, {{rowid, "00000000-0000-4000-8000-000000000002"}})),
              (std::vector<unsigned>{2}));
}

TEST_F(TopicWindows, a_slice_loads_within_the_bound_and_keeps_the_total) {
    many(2500);
    std::vector<TopicRow> rows;
    // Rows go in newest first, so the bound keeps pinned 3 and the 1999 newest others, 2500 down
    // to 502. The entries come out oldest first.
    for (unsigned n = 2500; n >= 1; --n) rows.push_back(TopicRow{rowid_of(n), id_of(n), minute(n), n == 3, std::nullopt});
    auto topic = topic_slice(conn_, rows);
    ASSERT_TRUE(topic) << topic.error().to_string();
    EXPECT_EQ(topic->total, 2500u);
    ASSERT_EQ(topic->entries.size(), 2000u);
    EXPECT_EQ(number_of(topic->entries.front().id), 3u);  // pinned, oldest
    EXPECT_EQ(number_of(topic->entries[1].id), 502u);
    EXPECT_EQ(number_of(topic->entries.back().id), 2500u);
}

}  // namespace
}  // namespace quorvane_storage::windows
