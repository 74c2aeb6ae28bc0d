// New entries added a statement of rows at a time with the triggers on, or
// more than a statement's worth with the triggers aside and the index filled
// after them, leave a notebook exactly as an upsert of each in turn does: the
// same rows in the same rowid order, the same trash, the same search answers
// (and an index that passes its own check), the same kept count of rows
// without sync metadata, and triggers that keep the index again afterwards.
// Notebooks the rows of one statement cannot serve (the largest rowid taken)
// get the upserts themselves; a trigger of someone else's on "entry" fires.
// A taken id fails. The statements the connection keeps are not prepared
// again by a write of a statement's worth.
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "notebook_fixture.hpp"
#include "quorvane_storage/new_entries.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_storage/trash.hpp"
#include "test_db.hpp"

namespace quorvane_storage::testing {
namespace {

using repository::Entry;

std::string added_text(int n) {
    static const char* words[] = {"plums", "figs", "call Ann", "后天下午4点", "café", "東京タワー", "서울역", "draft"};
    std::string text = "note " + std::to_string(n);
    for (int k = 0; k < 1 + n % 4; ++k) text += std::string(" ") + words[(n * 7 + k * 3) % 8];
    return text;
}

struct Case {
    const char* name;
    int present;       // rows stored before, the second of them trashed
    bool counted;      // the sync tables and the count of rows without metadata are on
    const char* also;  // a statement run on both notebooks before the write
    bool random_rowids = false;  // past the largest rowid SQLite picks rowids at random
    int added = 150;             // new rows: more than 512 are more than a statement's worth
};

// Rows 0 to present-1 stored (row 1 then trashed); with the count, metadata
// rows for every even id, stored and new.
void prepare_notebook(Connection& conn, const Case& c, int added) {
    ASSERT_TRUE(conn.execute_batch("BEGIN"));
    for (int n = 0; n < c.present; ++n) ASSERT_TRUE(repository::upsert(conn, note(n, added_text(n), n)));
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
    if (c.present > 1) {
        ASSERT_TRUE(trash::trash(conn, id(1), 0, 0));
    }
    if (c.counted) {
        ASSERT_TRUE(sync_tables::create_core(conn));
        ASSERT_TRUE(conn.execute_batch("BEGIN"));
        for (int n = 0; n < c.present + added; n += 2) {
            ASSERT_TRUE(conn.execute_batch("INSERT INTO sync_record_meta (docType, recordID, createdMS, versions) "
                                           "VALUES (1, '" + id(n).text() + "', 0, x'')"));
        }
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
        ASSERT_TRUE(sync_tables::ensure_unseeded_count(conn));
    }
    if (*c.also) {
        ASSERT_TRUE(conn.execute_batch(c.also));
    }
}

// New ids, then the trashed one back.
std::vector<Entry> rows_to_add(const Case& c, int added) {
    std::vector<Entry> out;
    for (int n = c.present; n < c.present + added; ++n) out.push_back(note(n, added_text(n), n));
    if (c.present > 1) out.push_back(note(1, "back from the trash", 1));
    return out;
}

std::string stored_rows_of(Connection& conn, bool with_rowids) {
    if (!with_rowids) {
        return scalar(conn, "SELECT group_concat(id || text || createdAt, ',') FROM "
                            "(SELECT id, text, createdAt FROM entry ORDER BY id)");
    }
    return scalar(conn, "SELECT group_concat(rowid || id || text || createdAt, ',') FROM "
                        "(SELECT rowid, id, text, createdAt FROM entry ORDER BY rowid)");
}

std::vector<std::string> searched_ids(Connection& conn, const std::string& match) {
    std::vector<std::string> out;
    auto found = repository::search(conn, match, 200);
    EXPECT_TRUE(found) << found.error().to_string();
    if (found) {
        for (const auto& e : *found) out.push_back(e.id.text());
    }
    return out;
}

std::string unseeded_count(Connection& conn) {
    auto rows = sync_tables::unseeded_rows(conn, 1);
    EXPECT_TRUE(rows);
    return rows && *rows ? std::to_string(**rows) : "none";
}

class NewEntries : public ::testing::TestWithParam<Case> {};

TEST_P(NewEntries, leave_what_upserts_in_turn_leave) {
    const Case c = GetParam();
    const int kAdded = c.added;
    TempDir dir;
    Connection added = open_prepared(dir.file("added.db"));
    Connection one_by_one = open_prepared(dir.file("one.db"));
    ASSERT_NO_FATAL_FAILURE(prepare_notebook(added, c, kAdded));
    ASSERT_NO_FATAL_FAILURE(prepare_notebook(one_by_one, c, kAdded));
    const auto rows = rows_to_add(c, kAdded);

    ASSERT_TRUE(added.execute_batch("BEGIN IMMEDIATE"));
    auto written = repository::add_new_entries(added, rows);
    ASSERT_TRUE(written) << written.error().to_string();
    ASSERT_TRUE(added.execute_batch("COMMIT"));
    ASSERT_TRUE(one_by_one.execute_batch("BEGIN"));
    for (const auto& entry : rows) ASSERT_TRUE(repository::upsert(one_by_one, entry));
    ASSERT_TRUE(one_by_one.execute_batch("COMMIT"));

    EXPECT_EQ(stored_rows_of(added, !c.random_rowids), stored_rows_of(one_by_one, !c.random_rowids));
    EXPECT_EQ(scalar(added, "SELECT count(*) FROM entry"), std::to_string(c.present + kAdded));
    EXPECT_EQ(scalar(added, "SELECT coalesce(group_concat(id, ','), '') FROM (SELECT id FROM deleted_entry ORDER BY id)"),
              scalar(one_by_one, "SELECT coalesce(group_concat(id, ','), '') FROM (SELECT id FROM deleted_entry ORDER BY id)"));
    for (const char* match : {"plums", "note", "\"后天\"", "café", "\"東京\"", "서울역", "trash", "fig*"})
        EXPECT_EQ(searched_ids(added, match), searched_ids(one_by_one, match)) << match;
    EXPECT_TRUE(added.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    if (std::string_view(c.also).find("seen") != std::string_view::npos) {
        EXPECT_EQ(scalar(added, "SELECT count(*) FROM seen"), std::to_string(rows.size())) << "its trigger fired";
    }
    if (c.counted) {
        EXPECT_EQ(unseeded_count(added), unseeded_count(one_by_one));
        ASSERT_TRUE(sync_tables::recount_unseeded(one_by_one));
        EXPECT_EQ(unseeded_count(added), unseeded_count(one_by_one)) << "the kept count is the full count";
    }
    // The triggers keep the index again.
    ASSERT_TRUE(repository::upsert(added, note(0, "quinces afterwards")));
    EXPECT_EQ(searched_ids(added, "quinces"), std::vector<std::string>{id(0).text()});
    EXPECT_TRUE(added.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
}

INSTANTIATE_TEST_SUITE_P(
    Notebooks, NewEntries,
    ::testing::Values(Case{"into_an_empty_notebook", 0, false, ""},
                      Case{"beside_stored_and_trashed_rows", 40, false, ""},
                      Case{"with_the_kept_count_of_unsynced_rows", 40, true, ""},
                      Case{"beside_a_trigger_of_its_own_on_entry", 40, true,
                           "CREATE TABLE seen (id TEXT); CREATE TRIGGER seen_ai AFTER INSERT ON entry BEGIN "
                           "INSERT INTO seen VALUES (new.id); END"},
                      Case{"after_the_largest_rowid_was_taken", 40, false,
                           "UPDATE entry SET rowid = 9223372036854775807 - 20 WHERE rowid = 3", true},
                      Case{"a_slice_into_an_empty_notebook", 0, false, "", false, 700},
                      Case{"a_slice_beside_stored_and_trashed_rows", 40, false, "", false, 700},
                      Case{"a_slice_with_the_kept_count_of_unsynced_rows", 40, true, "", false, 700},
                      Case{"a_slice_beside_a_trigger_of_its_own_on_entry", 40, true,
                           "CREATE TABLE seen (id TEXT); CREATE TRIGGER seen_ai AFTER INSERT ON entry BEGIN "
                           "INSERT INTO seen VALUES (new.id); END",
                           false, 700}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewEntriesRefused, a_taken_id_fails_and_the_triggers_stay_on) {
    for (const int added : {40, 700}) {
        SCOPED_TRACE(added);
        TempDir dir;
        Connection conn = open_prepared(dir.file("notebook.db"));
        ASSERT_TRUE(repository::upsert(conn, note(5, "stored before")));
        std::vector<Entry> rows;
        for (int n = 0; n < added; ++n) rows.push_back(note(n, added_text(n), n));
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        EXPECT_FALSE(repository::add_new_entries(conn, rows));
        ASSERT_TRUE(conn.execute_batch("ROLLBACK"));
        EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry"), "1");
        ASSERT_TRUE(repository::upsert(conn, note(6, "quinces afterwards")));
        EXPECT_EQ(searched_ids(conn, "quinces"), std::vector<std::string>{id(6).text()});
        EXPECT_FALSE(repository::add_new_entries(conn, rows)) << "outside a transaction";
    }
}

// Writes in turn through one connection, each shorter than the one before:
// each adds its own rows alone, none of an earlier write's again.
TEST(NewEntriesKept, writes_in_turn_each_add_their_own_rows_alone) {
    TempDir dir;
    Connection conn = open_prepared(dir.file("notebook.db"));
    int next = 0;
    for (const int count : {300, 40, 2}) {
        SCOPED_TRACE(count);
        std::vector<Entry> rows;
        for (int k = 0; k < count; ++k, ++next) rows.push_back(note(next, added_text(next), next));
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        auto added = repository::add_new_entries(conn, rows);
        ASSERT_TRUE(added) << added.error().to_string();
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
        EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry"), std::to_string(next));
        EXPECT_EQ(searched_ids(conn, "\"note " + std::to_string(next - 1) + "\"").size(), 1u);
    }
}

TEST(NewEntriesKept, leave_the_connections_prepared_statements_as_they_were) {
    TempDir dir;
    Connection conn = open_prepared(dir.file("notebook.db"));
    ASSERT_TRUE(repository::upsert(conn, note(0, "stored before")));
    const std::string counting = "SELECT count(*) FROM entry";
    const auto count_rows = [&] {
        auto stmt = conn.prepare_cached(counting);
        EXPECT_TRUE(stmt);
        if (!stmt) return std::pair<std::int64_t, int>(-1, -1);
        auto stepped = (*stmt)->step();
        EXPECT_TRUE(stepped && *stepped);
        const std::int64_t rows = (*stmt)->row().integer(0).value_or(-1);
        return std::pair{rows, sqlite3_stmt_status((*stmt)->handle(), SQLITE_STMTSTATUS_REPREPARE, 0)};
    };
    using Counted = std::pair<std::int64_t, int>;  // the rows counted, the statement's preparations again
    EXPECT_EQ(count_rows(), Counted(1, 0));
    std::vector<Entry> rows;
    for (int n = 1; n <= 70; ++n) rows.push_back(note(n, added_text(n), n));
    ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
    ASSERT_TRUE(repository::add_new_entries(conn, rows));
    EXPECT_EQ(count_rows(), Counted(71, 0)) << "the kept statement was prepared again";
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
}

}  // namespace
}  // namespace quorvane_storage::testing
