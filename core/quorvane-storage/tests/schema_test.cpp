/*
 * Pins down the SQLite schema of a notebook: which tables, indexes and triggers a prepared file
 * holds, what an older file gains when it is opened again, and how the triggers keep the full-text
 * index in step with the rows. The upgrade tests prepare a file, keep its schema_dump as the
 * complete state, drop or replace one object, close the connection, then reopen and compare dumps.
 * Where a reader is checked too, it must open before the next writer, because the writer's
 * preparation restores the object. Tests of single rows use an in-memory notebook and look at the
 * index through its matches or its stored blocks.
 */
#include "quorvane_storage/schema.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "quorvane_storage/filter.hpp"
#include "quorvane_storage/tokenizer.hpp"
#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::open_prepared;
using testing::scalar;

// Every schema object as "type name sql", in a fixed order.
std::string schema_dump(Connection& conn) {
    // Indexes that SQLite makes for itself have a null sql. Without ifnull the whole concatenation
    // would be null and group_concat would skip that row. The subquery sorts the rows, so an
    // object created again later still lands in the same place and two dumps compare as plain
    // strings.
    return scalar(conn,
                  "SELECT group_concat(type || ' ' || name || ' ' || ifnull(sql, ''), char(10)) FROM "
                  "(SELECT * FROM sqlite_master ORDER BY type, name)");
}

TEST(Schema, preparing_an_empty_file_creates_exactly_the_notebook) {
    testing::TempDir dir;
    Connection conn = open_prepared(dir.file("quorvane.db"));

    // In LIKE an underscore stands for one character of any kind, so the pattern needs at least
    // one character after "entry_ft_" and hides the FTS5 shadow tables but not entry_ft itself,
    // which is too short to match.
    EXPECT_EQ(scalar(conn, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' "
                           "AND name NOT LIKE 'entry_ft_%' ORDER BY name)"),
              "category,deleted_entry,entry,entry_ft");
    // Indexes that back a UNIQUE or PRIMARY KEY constraint carry no sql, so the null test keeps
    // only those created by a statement.
    EXPECT_EQ(scalar(conn, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='index' "
                           "AND sql IS NOT NULL ORDER BY name)"),
              "entry_on_categoryID_createdAt,entry_on_createdAt,entry_on_createdAt_id,entry_on_dueDate,"
              "entry_on_updatedAt,entry_open_dated_on_createdAt");
    EXPECT_EQ(scalar(conn, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='trigger' "
                           "ORDER BY name)"),
              "__entry_ft_ad,__entry_ft_ai,__entry_ft_au");
    // The tripled quotes are SQL escaping: FTS5 receives the tokenizer name inside one pair of
    // quotes. With content='entry' the index holds no copy of the text, so the triggers have to
    // hand it the old text whenever a row is removed or changed.
    EXPECT_EQ(scalar(conn, "SELECT sql FROM sqlite_master WHERE name='entry_ft'"),
              "CREATE VIRTUAL TABLE \"entry_ft\" USING fts5(text, tokenize='''quorvane_multilingual''', "
              "content='entry')");
    // Write-ahead logging needs a file on disk; an in-memory database would answer "memory" here.
    EXPECT_EQ(scalar(conn, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(conn, "PRAGMA journal_size_limit"), "4194304");
    // Byte order puts 'B' (0x42) before 'a' (0x61) and would answer 0. The 1 shows both that the
    // collation is registered and that it ignores case.
    EXPECT_EQ(scalar(conn, "SELECT 'apple' < 'Banana' COLLATE localizedCaseInsensitiveCompare"), "1");
    EXPECT_EQ(scalar(conn, "PRAGMA busy_timeout"), "5000");
    // The last count runs a match for 'x', so it also fails if this connection cannot find the
    // tokenizer.
    EXPECT_EQ(scalar(conn, "SELECT (SELECT count(*) FROM entry) + (SELECT count(*) FROM category) + "
                           "(SELECT count(*) FROM deleted_entry) + (SELECT count(*) FROM entry_ft('x'))"),
              "0");
}

TEST(Schema, preparing_again_changes_nothing) {
    testing::TempDir dir;
    std::string before;
    {
        Connection conn = open_prepared(dir.file("quorvane.db"));
        before = schema_dump(conn);
    }
    Connection again = open_prepared(dir.file("quorvane.db"));
    EXPECT_EQ(schema_dump(again), before);
    // The reader opens while the second writer connection is still alive, and must find the same
    // schema without adding to it.
    Connection reader = open_prepared(dir.file("quorvane.db"), setup::Role::Reader);
    EXPECT_EQ(schema_dump(reader), before);
}

TEST(Schema, a_file_without_the_trash_gains_only_the_trash) {
    testing::TempDir dir;
    std::string complete;
    {
        Connection conn = open_prepared(dir.file("quorvane.db"));
        complete = schema_dump(conn);
        exec(conn, "DROP TABLE \"deleted_entry\"");
        // A row written before the reopening shows that adding the missing table keeps the data:
        // name 'Work' joined to sortOrder 3 reads back as "Work3".
        exec(conn, "INSERT INTO category VALUES('C', 'Work', 'w', '#fff', 3, '')");
    }
    Connection conn = open_prepared(dir.file("quorvane.db"));
    EXPECT_EQ(schema_dump(conn), complete);
    EXPECT_EQ(scalar(conn, "SELECT name || sortOrder FROM category"), "Work3");
}

TEST(Schema, an_older_file_gains_the_open_dated_index_from_its_writer_and_past_due_pages_walk_it) {
    testing::TempDir dir;
    std::string complete;
    {
        Connection conn = open_prepared(dir.file("quorvane.db"));
        complete = schema_dump(conn);
        exec(conn, "DROP INDEX \"entry_open_dated_on_createdAt\"");
    }
    {
        Connection reader = open_prepared(dir.file("quorvane.db"), setup::Role::Reader);
        // Checked before a writer opens the file again, since that opening would create the index
        // and hide what the reader did.
        EXPECT_EQ(scalar(reader, "SELECT count(*) FROM sqlite_master WHERE name='entry_open_dated_on_createdAt'"), "0");
    }
    Connection conn = open_prepared(dir.file("quorvane.db"));
    EXPECT_EQ(schema_dump(conn), complete);

    const auto page = filter::page_statement(filter::EntryFilter{filter::EntryFilter::RemindersPast{}}, std::nullopt,
                                             50, false, domain::Timestamp{});
    // Column 3 of an EXPLAIN QUERY PLAN row is its readable detail. The statement's parameters can
    // stay unbound, because explaining the plan does not run the query.
    auto plan = Statement::prepare(conn, "EXPLAIN QUERY PLAN " + page.sql);
    ASSERT_TRUE(plan);
    std::string details;
    while (plan->step().value_or(false)) details += plan->row().text(3).value_or("") + "\n";
    EXPECT_NE(details.find("entry_open_dated_on_createdAt"), std::string::npos) << details;
    // SQLite reports a temporary B-tree when it has to sort. Its absence means the index already
    // delivers the rows in page order, so a page can stop early instead of reading every match.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

// The plan SQLite chooses for `sql`, one detail a line.
std::string plan_of(Connection& conn, const std::string& sql) {
    auto plan = Statement::prepare(conn, "EXPLAIN QUERY PLAN " + sql);
    // The error text takes the place of the plan, so a caller searching for an index name fails
    // and prints the reason.
    if (!plan) return "error: " + plan.error().to_string();
    std::string details;
    while (plan->step().value_or(false)) details += plan->row().text(3).value_or("") + "\n";
    return details;
}

// A notebook written before the creation-and-id index holds rows; its writer
// adds the index (a reader leaves the file alone), the pages read at an
// offset then pass over rows in the index alone, and every page is the one
// the notebook answered before.
TEST(Schema, an_older_file_gains_the_creation_and_id_index_with_the_same_pages) {
    testing::TempDir dir;
    const filter::EntryFilter all{filter::EntryFilter::All{}};
    const filter::EntryFilter range{filter::EntryFilter::Range{testing::minute(3), testing::minute(9)}};
    // Reads one page of 7 at the offset and keeps only the ids, in page order. It uses EXPECT
    // because ASSERT cannot return from a lambda that yields a value; a failed page is recorded
    // and then counts as empty.
    auto ids_at = [&](Connection& conn, const filter::EntryFilter& which, std::int64_t offset) {
        auto page = filter::page_at(conn, which, std::nullopt, offset, 7, false, domain::Timestamp{});
        EXPECT_TRUE(page) << page.error().to_string();
        std::vector<std::string> ids;
        for (const auto& e : page.value_or(std::vector<repository::Entry>{})) ids.push_back(e.id.text());
        return ids;
    };
    // With 200 rows and pages of 7, offset 195 leaves a short page of 5 and 300 lies past the end.
    // The range holds ten rows for each of at most seven minutes, so 95 is already past its end.
    const std::int64_t offsets[] = {1, 13, 95, 195, 300};
    std::string complete;
    std::vector<std::vector<std::string>> before;
    {
        Connection conn = open_prepared(dir.file("quorvane.db"));
        complete = schema_dump(conn);
        // Dropped before the rows go in, so the upgrade has to build the index from existing rows
        // rather than from later inserts.
        exec(conn, "DROP INDEX \"entry_on_createdAt_id\"");
        // Since 37 and 200 share no factor, (n * 37) % 200 yields each number from 0 to 199 once.
        // Minute 0, for example, receives n = 0, 20, 40, 60 as numbers 0, 140, 80, 20.
        exec(conn, "BEGIN");
        // Ten rows to a minute, their ids out of insertion order, so that
        // ties are decided by id.
        for (unsigned n = 0; n < 200; ++n) testing::put(conn, testing::note((n * 37) % 200, n % 20));
        exec(conn, "COMMIT");
        for (const auto* which : {&all, &range})
            for (std::int64_t offset : offsets) before.push_back(ids_at(conn, *which, offset));
    }
    {
        Connection reader = open_prepared(dir.file("quorvane.db"), setup::Role::Reader);
        EXPECT_EQ(scalar(reader, "SELECT count(*) FROM sqlite_master WHERE name='entry_on_createdAt_id'"), "0");
    }
    Connection conn = open_prepared(dir.file("quorvane.db"));
    EXPECT_EQ(schema_dump(conn), complete);
    // Among other things this compares each index with its table, so a row left out of the newly
    // built index would show here.
    EXPECT_EQ(scalar(conn, "PRAGMA integrity_check"), "ok");

    // Follows the same nesting as the loops that filled before: 0 to 4 are the pages of all, 5 to
    // 9 those of range. Changing the order of one pair of loops means changing the other.
    std::size_t at = 0;
    for (const auto* which : {&all, &range}) {
        for (std::int64_t offset : offsets) {
            EXPECT_EQ(ids_at(conn, *which, offset), before[at]) << "offset " << offset;
            ++at;
        }
        // The rows passed over are walked in the index, not sorted.
        filter::Predicate p = which->predicate(false, domain::Timestamp{});
        p.sql = filter::renumber(p.sql, 1).first;
        // Only the rowid is selected because every index entry already carries it. Asking for
        // another column, such as the text, would send SQLite to the table and the index would no
        // longer be covering.
        const std::string hits = "SELECT \"rowid\" FROM \"entry\" WHERE (" + p.sql +
                                 ") ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT 7 OFFSET 100";
        const std::string details = plan_of(conn, hits);
        EXPECT_NE(details.find("COVERING INDEX entry_on_createdAt_id"), std::string::npos) << details;
        EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
    }
    // Entry 0 is all at offset 1, a full page, and entry 4 is all at offset 300. They guard
    // against a comparison that passes because every page came back empty.
    EXPECT_EQ(before[0].size(), 7u);
    EXPECT_TRUE(before[4].empty());  // past the end
}

TEST(Schema, creation_without_the_tokenizer_fails_and_leaves_the_file_empty) {
    testing::TempDir dir;
    // Opened without setup, so nothing has registered the tokenizer on this connection when
    // schema::create reaches the full-text table.
    auto conn = Connection::open(dir.file("quorvane.db"));
    ASSERT_TRUE(conn);
    auto created = schema::create(*conn);
    ASSERT_FALSE(created);
    EXPECT_NE(created.error().to_string().find("quorvane_multilingual"), std::string::npos)
        << created.error().to_string();
    // One transaction: nothing half-made survives, so the next preparation
    // creates the notebook whole.
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master"), "0");
    // Back in autocommit means the failed creation also closed its transaction, so the same
    // connection can be prepared next.
    EXPECT_TRUE(conn->is_autocommit());
    ASSERT_TRUE(setup::prepare(*conn, setup::Role::Writer));
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), "3");
}

TEST(Schema, triggers_keep_the_index_in_step_with_the_rows) {
    Connection conn = testing::memory_notebook();
    const std::string insert =
        "INSERT INTO entry(id, kind, text, done, createdAt, updatedAt, embeddingModelVersion, embeddingDim) "
        "VALUES('%s', 0, '%s', 0, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '', 0)";
    // Pastes id and text into the template unescaped and cuts the statement at 512 bytes, so both
    // must be short and free of single quotes.
    auto add = [&](const char* id, const char* text) {
        char sql[512];
        std::snprintf(sql, sizeof sql, insert.c_str(), id, text);
        exec(conn, sql);
    };
    add("A", "明天去北京开会");
    add("B", "buy oat milk");
    // Joins index to rows by rowid and returns the matching ids in order. group_concat over no
    // rows is null, which ifnull turns into "" so that "no match" can be compared.
    auto found = [&](const char* query) {
        return scalar(conn, std::string("SELECT ifnull(group_concat(id, ','), '') FROM (SELECT entry.id FROM entry "
                                        "JOIN entry_ft ON entry_ft.rowid = entry.rowid WHERE entry_ft MATCH '") +
                                query + "' ORDER BY entry.id)");
    };
    // The word sits inside a run of Chinese without spaces, so the match depends on the tokenizer
    // splitting the run.
    EXPECT_EQ(found("北京"), "A");
    EXPECT_EQ(found("milk"), "B");

    // The index knows a row only by its rowid, so the rowid is kept here to show that the updates
    // below leave it alone.
    const std::string rowid = scalar(conn, "SELECT rowid FROM entry WHERE id='B'");
    exec(conn, "UPDATE entry SET done = 1 WHERE id = 'B'");
    EXPECT_EQ(found("milk"), "B");
    exec(conn, "UPDATE entry SET text = 'call the bank' WHERE id = 'B'");
    // The old word must be gone as well as the new one present; a trigger that only added the new
    // text would still answer "milk" with B.
    EXPECT_EQ(found("milk"), "");
    EXPECT_EQ(found("bank"), "B");
    EXPECT_EQ(scalar(conn, "SELECT rowid FROM entry WHERE id='B'"), rowid);
    exec(conn, "DELETE FROM entry WHERE id = 'A'");
    EXPECT_EQ(found("北京"), "");
    exec(conn, "INSERT INTO entry_ft(entry_ft) VALUES('integrity-check')");
}

// Every stored block of the full-text index, so that a test sees whether a
// statement wrote to the index at all (a re-index of the same text writes
// new blocks even though searches answer alike).
std::string index_blocks(Connection& conn) {
    return scalar(conn, "SELECT ifnull(group_concat(id || ':' || hex(block), ','), '') FROM "
                        "(SELECT id, block FROM entry_ft_data ORDER BY id)");
}

std::string ids_matching(Connection& conn, const std::string& query) {
    return scalar(conn, "SELECT ifnull(group_concat(id, ','), '') FROM (SELECT entry.id FROM entry JOIN entry_ft ON "
                        "entry_ft.rowid = entry.rowid WHERE entry_ft MATCH '" + query + "' ORDER BY entry.id)");
}

// Only A holds "milk", the word the expected answers are written for; B is there to be changed or
// left alone.
void add_two_notes(Connection& conn) {
    exec(conn,
         "INSERT INTO entry(id, kind, text, done, createdAt, updatedAt, embeddingModelVersion, embeddingDim) VALUES "
         "('A', 0, 'buy oat milk', 0, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '', 0), "
         "('B', 0, 'call the bank', 0, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '', 0)");
}

// Each statement in its own transaction, as a write would commit it: the
// index's blocks change exactly when the text (or the rowid it is kept
// under) did, and the answers follow the rows either way.
TEST(Schema, an_update_reindexes_a_row_only_when_its_text_or_rowid_changes) {
    struct Case {
        const char* update;
        bool reindexes;
        const char* milk;  // the ids "milk" answers afterwards
    };
    // The fourth case names text in its SET list but keeps the value, so a trigger that fires on
    // the column's mention alone would fail it. In the fifth, A keeps its text while B gets new
    // text, so the index is written and both answer. The last keeps the text but moves the row to
    // rowid 77, which the index must follow.
    const Case cases[] = {
        {"UPDATE entry SET done = 1, kind = 2 WHERE id = 'A'", false, "A"},
        {"UPDATE entry SET updatedAt = '2026-02-02 00:00:00.000', dueDate = '2026-03-01 09:00:00.000', "
         "hasTime = 1 WHERE id = 'A'",
         false, "A"},
        {"UPDATE entry SET embedding = x'0000803f', embeddingDim = 1, embeddingModelVersion = 'm1', "
         "isPinned = 1, isLocked = 1, categoryID = 'C', sourceRecordingID = 'R', alarmEnabled = 1 WHERE id = 'A'",
         false, "A"},
        {"UPDATE entry SET text = 'buy oat milk', done = 1 WHERE id = 'A'", false, "A"},
        {"UPDATE entry SET text = 'buy oat milk' WHERE id IN ('A', 'B')", true, "A,B"},
        {"UPDATE entry SET text = 'sell the boat' WHERE id = 'A'", true, ""},
        {"UPDATE entry SET rowid = 77 WHERE id = 'A'", true, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        // A new notebook for each case, so that the blocks are compared with those of the same two
        // untouched rows.
        Connection conn = testing::memory_notebook();
        add_two_notes(conn);
        const std::string before = index_blocks(conn);
        exec(conn, c.update);
        EXPECT_EQ(index_blocks(conn) != before, c.reindexes);
        EXPECT_EQ(ids_matching(conn, "milk"), c.milk);
        // The rank of 1 makes FTS5 compare the index with the entry table's rows, not just check
        // its own structure.
        exec(conn, "INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)");
    }
}

// A notebook made when the update trigger re-indexed on any change: its
// reader leaves it so, its writer replaces the trigger, and the file then
// holds what a new notebook holds, its rows and index untouched.
TEST(Schema, an_older_file_gains_the_comparing_update_trigger_from_its_writer) {
    testing::TempDir dir;
    std::string complete;
    std::string blocks;
    {
        Connection conn = open_prepared(dir.file("quorvane.db"));
        complete = schema_dump(conn);
        add_two_notes(conn);
        exec(conn,
             "DROP TRIGGER \"__entry_ft_au\";\n"
             "CREATE TRIGGER \"__entry_ft_au\" AFTER UPDATE ON \"entry\" BEGIN\n"
             "    INSERT INTO \"entry_ft\"(\"entry_ft\", \"rowid\", \"text\") VALUES('delete', old.\"rowid\", "
             "old.\"text\");\n"
             "    INSERT INTO \"entry_ft\"(\"rowid\", \"text\") VALUES (new.\"rowid\", new.\"text\");\n"
             "END");
        // The old trigger writes the index again for a change of a flag.
        blocks = index_blocks(conn);
        exec(conn, "UPDATE entry SET isPinned = 1 WHERE id = 'A'");
        // Shows that the replaced trigger is really in force; otherwise the upgrade below would
        // have nothing to change and the test would pass for no reason.
        EXPECT_NE(index_blocks(conn), blocks);
        // Taken again after the flag change, as this is the state the writer must find and leave
        // alone.
        blocks = index_blocks(conn);
    }
    {
        Connection reader = open_prepared(dir.file("quorvane.db"), setup::Role::Reader);
        EXPECT_NE(schema_dump(reader), complete);
    }
    Connection conn = open_prepared(dir.file("quorvane.db"));
    EXPECT_EQ(schema_dump(conn), complete);
    // Equal blocks mean that the trigger was swapped without rebuilding the index.
    EXPECT_EQ(index_blocks(conn), blocks);
    exec(conn, "UPDATE entry SET isPinned = 0, done = 1 WHERE id = 'A'");
    EXPECT_EQ(index_blocks(conn), blocks);
    exec(conn, "UPDATE entry SET text = 'oat milk and bread' WHERE id = 'B'");
    EXPECT_EQ(ids_matching(conn, "milk"), "A,B");
    exec(conn, "INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)");
}

TEST(Schema, double_quoted_strings_are_identifiers_and_missing_columns_are_recognised) {
    Connection conn = testing::memory_notebook();
    // If SQLite took double quotes as string literals, this would prepare without error and return
    // the text itself. Read as an identifier, it names a column that does not exist.
    auto stmt = Statement::prepare(conn, "SELECT \"no such thing\" FROM entry");
    ASSERT_FALSE(stmt);
    EXPECT_TRUE(schema::is_missing_column(stmt.error())) << stmt.error().to_string();

    exec(conn, "INSERT INTO category VALUES('C1', 'Work', 'w', '#fff', 0, '')");
    // The id and name differ from the first row's, so the clash comes from values the two rows
    // share. It serves as a constraint error that must not pass for a missing column.
    auto duplicate = conn.execute("INSERT INTO category VALUES('C2', 'Home', 'w', '#fff', 0, '')");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().sqlite_code(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_FALSE(schema::is_missing_column(duplicate.error()));

    // SQLITE_ERROR is a general code, so the code alone is not enough: without a message the
    // answer is no, and with "no such column: x" it is yes.
    EXPECT_FALSE(schema::is_missing_column(StorageError::sqlite(SQLITE_ERROR, std::nullopt)));
    EXPECT_FALSE(schema::is_missing_column(StorageError(NoRows{})));
    EXPECT_TRUE(schema::is_missing_column(StorageError::sqlite(SQLITE_ERROR, std::string("no such column: x"))));
}

TEST(Schema, configure_leaves_both_quote_options_off) {
    auto conn = Connection::open_in_memory();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(schema::configure(*conn));
    for (int option : {SQLITE_DBCONFIG_DQS_DML, SQLITE_DBCONFIG_DQS_DDL}) {
        int value = -1;
        // Passing -1 asks for the current setting without changing it. value also starts at -1, so
        // a 0 afterwards must have been written by SQLite.
        ASSERT_EQ(sqlite3_db_config(conn->handle(), option, -1, &value), SQLITE_OK);
        EXPECT_EQ(value, 0);
    }
}

}  // namespace
}  // namespace quorvane_storage
