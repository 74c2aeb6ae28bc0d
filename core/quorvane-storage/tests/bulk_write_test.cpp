// The batched bulk write leaves a notebook exactly as writing each row in
// turn does, whether it stays small or becomes a bulk load part way: the
// same rows in the same rowid order, the same trash, the same answers from
// the full-text index (which passes its own integrity check), the schema's
// triggers and indexes as they were and working, the cache size as it was.
// A bulk load that fails, or is let go unfinished, stores nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "index_levels.hpp"
#include "notebook_fixture.hpp"
#include "quorvane_storage/bulk_write.hpp"
#include "quorvane_storage/trash.hpp"
#include "file_counts.hpp"
#include "test_db.hpp"

namespace quorvane_storage::testing {
namespace {

using repository::BulkKind;
using repository::BulkWrite;
using repository::Entry;

std::string text_of(int n, int version) {
    static const char* words[] = {"plums", "figs", "call Ann", "后天下午4点", "café", "東京タワー", "서울역", "draft"};
    std::string text = "note " + std::to_string(n) + " v" + std::to_string(version);
    for (int k = 0; k < 1 + n % 4; ++k) text += std::string(" ") + words[(n * 7 + k * 3 + version) % 8];
    return text;
}

void fill_present(Connection& conn, int present) {
    ASSERT_TRUE(conn.execute_batch("BEGIN"));
    for (int n = 0; n < present; ++n) ASSERT_TRUE(repository::upsert(conn, note(n, text_of(n, 0), n)));
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
    if (present > 1) {
        ASSERT_TRUE(trash::trash(conn, id(1), 0, 0));
    }
}

// Adding: new ids only (one of them trashed before, whose trash copy goes).
// Rewriting: every present row given again, every `changed_every`-th of
// them changed, and new rows after them. Two rows written twice: one first
// left as it is and then changed, one first changed and then given back as
// it was stored, which the write must still store.
std::vector<Entry> rows_of(BulkKind kind, int present, int added, int changed_every) {
    std::vector<Entry> out;
    if (kind == BulkKind::Rewriting) {
        for (int n = 0; n < present; ++n) out.push_back(note(n, text_of(n, n % changed_every == 0 ? 1 : 0), n));
        if (present > 5) {
            out.push_back(note(5, "plums again", 5));
            out.insert(out.begin() + 3, note(3, "figs for now", 3));
            out.push_back(note(3, text_of(3, 0), 3));
        }
    }
    for (int n = present; n < present + added; ++n) out.push_back(note(n, text_of(n, 0), n));
    if (kind == BulkKind::Adding && present > 1) out.push_back(note(1, "back from the trash", 1));
    return out;
}

// The triggers and indexes, each with its statement (the schema table lists
// an index made again after the others, so they are compared by name).
std::string schema_of(Connection& conn) {
    return scalar(conn, "SELECT group_concat(type || ':' || name || ':' || sql, ';') FROM "
                        "(SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'index') "
                        "AND sql IS NOT NULL ORDER BY type, name)");
}

// The full-text index's stored settings; a bulk load changes one of them
// while it runs.
std::string index_settings(Connection& conn) {
    return scalar(conn, "SELECT coalesce(group_concat(k || '=' || v, ','), '') FROM "
                        "(SELECT k, v FROM entry_ft_config ORDER BY k)");
}

std::vector<std::string> found_ids(Connection& conn, const std::string& match) {
    std::vector<std::string> out;
    auto found = repository::search(conn, match, 50);
    EXPECT_TRUE(found) << found.error().to_string();
    if (found) {
        for (const auto& e : *found) out.push_back(e.id.text());
    }
    return out;
}

std::string rows_in_order(Connection& conn) {
    return scalar(conn, "SELECT group_concat(rowid || id || text || updatedAt, ',') FROM "
                        "(SELECT rowid, id, text, updatedAt FROM entry ORDER BY rowid)");
}

struct Road {
    const char* name;
    BulkKind kind;
    int present;
    int added;
    int changed_every;  // rewriting: every n-th present row changes
    int batch;
    bool bulk;  // whether the write should have become a bulk load
};

// Writes `rows` through a bulk load of `kind`, 1 000 at a time, in one
// transaction, expecting it to be a bulk load.
void load_in_bulk(Connection& conn, BulkKind kind, const std::vector<Entry>& rows) {
    ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
    {
        auto write = BulkWrite::begin(conn, kind);
        ASSERT_TRUE(write);
        for (std::size_t at = 0; at < rows.size(); at += 1000) {
            ASSERT_TRUE(write->add(std::span<const Entry>(rows).subspan(at, std::min<std::size_t>(1000, rows.size() - at))));
        }
        EXPECT_TRUE(write->bulk());
        ASSERT_TRUE(write->finish());
    }
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
}

class BulkWriteRoads : public ::testing::TestWithParam<Road> {};

TEST_P(BulkWriteRoads, write_what_upserts_in_turn_write) {
    const Road road = GetParam();
    TempDir dir;
    Connection bulk = open_prepared(dir.file("bulk.db"));
    Connection one_by_one = open_prepared(dir.file("one.db"));
    const std::string schema = schema_of(bulk);
    fill_present(bulk, road.present);
    fill_present(one_by_one, road.present);
    const std::string cache = scalar(bulk, "PRAGMA cache_size");
    const std::string settings = index_settings(bulk);
    const auto rows = rows_of(road.kind, road.present, road.added, road.changed_every);
    // A replace trashes a row between the last batch and the finish.
    const bool trashing = road.kind == BulkKind::Rewriting;

    ASSERT_TRUE(bulk.execute_batch("BEGIN IMMEDIATE"));
    {
        auto write = BulkWrite::begin(bulk, road.kind);
        ASSERT_TRUE(write) << write.error().to_string();
        for (std::size_t at = 0; at < rows.size(); at += static_cast<std::size_t>(road.batch)) {
            const std::size_t n = std::min(rows.size() - at, static_cast<std::size_t>(road.batch));
            auto added = write->add(std::span<const Entry>(rows).subspan(at, n));
            ASSERT_TRUE(added) << added.error().to_string();
        }
        ASSERT_TRUE(write->flush());
        if (trashing) {
            ASSERT_TRUE(trash::trash_many(bulk, std::vector{id(2)}, 5, 5));
        }
        auto finished = write->finish();
        ASSERT_TRUE(finished) << finished.error().to_string();
        EXPECT_EQ(write->bulk(), road.bulk);
    }
    ASSERT_TRUE(bulk.execute_batch("COMMIT"));
    ASSERT_TRUE(one_by_one.execute_batch("BEGIN"));
    for (const auto& entry : rows) ASSERT_TRUE(repository::upsert(one_by_one, entry));
    if (trashing) {
        ASSERT_TRUE(trash::trash_many(one_by_one, std::vector{id(2)}, 5, 5));
    }
    ASSERT_TRUE(one_by_one.execute_batch("COMMIT"));

    EXPECT_EQ(rows_in_order(bulk), rows_in_order(one_by_one));
    EXPECT_EQ(scalar(bulk, "SELECT group_concat(id, ',') FROM (SELECT id FROM deleted_entry ORDER BY id)"),
              scalar(one_by_one, "SELECT group_concat(id, ',') FROM (SELECT id FROM deleted_entry ORDER BY id)"));
    for (const char* match : {"plums", "v1", "note", "\"后天\"", "café", "\"東京\"", "서울역", "trash", "fig*"})
        EXPECT_EQ(found_ids(bulk, match), found_ids(one_by_one, match)) << match;
    EXPECT_TRUE(bulk.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    EXPECT_EQ(schema_of(bulk), schema);
    EXPECT_EQ(scalar(bulk, "PRAGMA cache_size"), cache);
    EXPECT_EQ(index_settings(bulk), settings);
    // The triggers keep the index again.
    ASSERT_TRUE(repository::upsert(bulk, note(0, "quinces afterwards")));
    EXPECT_EQ(found_ids(bulk, "quinces"), std::vector<std::string>{id(0).text()});
    EXPECT_TRUE(bulk.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BulkWriteRoads,
    ::testing::Values(Road{"adding_a_few", BulkKind::Adding, 30, 200, 1, 64, false},
                      Road{"adding_into_an_empty_notebook", BulkKind::Adding, 0, 9000, 1, 1000, true},
                      Road{"adding_becomes_bulk_part_way", BulkKind::Adding, 40, 9000, 1, 700, true},
                      Road{"rewriting_few_changes", BulkKind::Rewriting, 5000, 10, 400, 1000, false},
                      Road{"rewriting_every_row", BulkKind::Rewriting, 6000, 100, 1, 1000, true},
                      Road{"rewriting_every_fourth_row", BulkKind::Rewriting, 6000, 5000, 4, 1000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The k-th row of a bulk load is refused (a TEMP trigger, which fires with
// the schema's triggers set aside): nothing of the write stays, and the
// connection's triggers, indexes and cache are as they were.
TEST(BulkWriteFailure, a_refused_row_or_an_unfinished_load_stores_nothing) {
    TempDir dir;
    Connection conn = open_prepared(dir.file("notebook.db"));
    fill_present(conn, 20);
    const std::string schema = schema_of(conn);
    const std::string cache = scalar(conn, "PRAGMA cache_size");
    const std::string settings = index_settings(conn);
    const auto rows = rows_of(BulkKind::Adding, 20, 9000, 1);
    ASSERT_TRUE(conn.execute_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.entry WHEN new.id = '" +
                                   id(8000).text() + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    for (bool finish_skipped : {false, true}) {
        const std::string before = rows_in_order(conn);
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        {
            auto write = BulkWrite::begin(conn, BulkKind::Adding);
            ASSERT_TRUE(write);
            const std::size_t upto = finish_skipped ? 7000 : rows.size();
            auto added = write->add(std::span<const Entry>(rows).first(upto));
            EXPECT_EQ(static_cast<bool>(added), finish_skipped);
            EXPECT_TRUE(write->bulk());
        }
        // The transaction is gone: a COMMIT has nothing to store.
        EXPECT_TRUE(conn.is_autocommit());
        EXPECT_FALSE(conn.execute_batch("COMMIT"));
        EXPECT_EQ(rows_in_order(conn), before) << finish_skipped;
        EXPECT_EQ(schema_of(conn), schema);
        EXPECT_EQ(scalar(conn, "PRAGMA cache_size"), cache);
        EXPECT_EQ(index_settings(conn), settings);
        ASSERT_TRUE(repository::upsert(conn, note(3, "quinces afterwards")));
        EXPECT_EQ(found_ids(conn, "quinces"), std::vector<std::string>{id(3).text()});
        EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    }
}

// A write let go while it still holds rows back (it never became a bulk
// load) takes the transaction with it, rather than letting a COMMIT store
// the notebook without them.
TEST(BulkWriteFailure, a_write_let_go_with_rows_held_back_stores_nothing) {
    for (const BulkKind kind : {BulkKind::Rewriting, BulkKind::Adding}) {
        TempDir dir;
        Connection conn = open_prepared(dir.file("notebook.db"));
        fill_present(conn, 5000);
        const std::string before = rows_in_order(conn);
        const auto rows = kind == BulkKind::Rewriting ? rows_of(kind, 5000, 10, 400) : rows_of(kind, 5000, 1000, 1);
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        {
            auto write = BulkWrite::begin(conn, kind);
            ASSERT_TRUE(write);
            ASSERT_TRUE(write->add(rows));
            EXPECT_FALSE(write->bulk());
        }
        EXPECT_TRUE(conn.is_autocommit());
        EXPECT_FALSE(conn.execute_batch("COMMIT"));
        EXPECT_EQ(rows_in_order(conn), before);
    }
}

// Rows that arrive after the largest rowid has been taken get rowids
// anywhere below it, some in the middle of a many-row statement: the load
// still indexes every row.
TEST(BulkWriteRowids, rows_after_the_largest_rowid_are_all_indexed) {
    TempDir dir;
    Connection conn = open_prepared(dir.file("notebook.db"));
    fill_present(conn, 10);
    ASSERT_TRUE(conn.execute_batch("UPDATE entry SET rowid = 9223372036854775807 - 45 WHERE id = '" + id(4).text() + "'"));
    const auto rows = rows_of(BulkKind::Adding, 10, 9000, 1);
    ASSERT_NO_FATAL_FAILURE(load_in_bulk(conn, BulkKind::Adding, rows));
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry WHERE rowid > 9223372036854775807 - 45"), "45");
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry_ft WHERE entry_ft MATCH 'note OR back'"),
              scalar(conn, "SELECT count(*) FROM entry"));
    EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
}

// The rows of an adding bulk load go in without a statement journal: a
// journal of each many-row statement's pages came to five times the
// notebook's size on a large import. 9,000 new rows in one slice of the
// index's fill, so that only the rows' own statements run before the count;
// their ids scattered, as real ones are, so that each statement changes
// pages all over the id index.
TEST(BulkWriteJournal, the_rows_go_in_without_a_statement_journal) {
    FileCounts journal;
    ASSERT_TRUE(journal.registered());
    TempDir dir;
    Connection conn = open_prepared(dir.file("notebook.db"));
    auto rows = rows_of(BulkKind::Adding, 0, 9000, 1);
    for (std::size_t n = 0; n < rows.size(); ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012u",
                      static_cast<unsigned>(n * 2654435761u & 0xFFFFFFFFu), static_cast<unsigned>(n));
        rows[n].id = *domain::Uuid::parse(text);
    }
    ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
    {
        auto write = BulkWrite::begin(conn, BulkKind::Adding);
        ASSERT_TRUE(write);
        journal.reset();
        ASSERT_TRUE(write->add(rows));
        EXPECT_TRUE(write->bulk());
        EXPECT_EQ(journal.bytes(), 0);
        ASSERT_TRUE(write->finish());
    }
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry"), "9000");
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry_ft WHERE entry_ft MATCH 'note'"), "9000");
    EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
}

// A notebook whose index keeps merge settings of its own gets them back after
// a bulk load of either kind, and one without them holds none afterwards.
TEST(BulkWriteSettings, the_index_merge_setting_is_put_back) {
    struct Case {
        BulkKind kind;
        const char* own;  // the stored values, or none
    };
    for (const Case c : {Case{BulkKind::Adding, nullptr}, Case{BulkKind::Adding, "2"}, Case{BulkKind::Rewriting, "7"}}) {
        TempDir dir;
        Connection conn = open_prepared(dir.file("notebook.db"));
        fill_present(conn, c.kind == BulkKind::Rewriting ? 5000 : 10);
        if (c.own) {
            for (const char* key : {"automerge", "crisismerge"}) {
                ASSERT_TRUE(conn.execute_batch(std::string("INSERT INTO entry_ft(entry_ft, rank) VALUES('") + key +
                                               "', " + c.own + ")"));
            }
        }
        const std::string settings = index_settings(conn);
        EXPECT_EQ(settings.find("automerge=") != std::string::npos, c.own != nullptr) << settings;
        EXPECT_EQ(settings.find("crisismerge=") != std::string::npos, c.own != nullptr) << settings;
        const auto rows = rows_of(c.kind, c.kind == BulkKind::Rewriting ? 5000 : 10, 9000, 1);
        ASSERT_NO_FATAL_FAILURE(load_in_bulk(conn, c.kind, rows));
        EXPECT_EQ(index_settings(conn), settings) << (c.own ? c.own : "none");
        EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    }
}

// Every segment of the full-text index, on whichever level.
std::vector<detail::IndexSegment> index_segments(Connection& conn) {
    std::vector<detail::IndexSegment> out;
    auto levels = detail::index_levels(conn);
    EXPECT_TRUE(levels) << levels.error().to_string();
    if (!levels) return out;
    for (const auto& level : *levels) out.insert(out.end(), level.segments.begin(), level.segments.end());
    return out;
}

// A bulk load leaves its rows' terms in one segment that the small writes
// after it leave alone, rather than merge it inside one of their commits. A
// small hash makes the load's fill write many segments, as a load of
// 100,000 notes does with FTS5's own: left as the load's merges left them,
// on the lowest levels, the loaded segments went into the saves' merges.
TEST(BulkWriteIndexShape, small_writes_after_a_bulk_load_leave_the_loaded_index_alone) {
    TempDir dir;
    Connection conn = open_prepared(dir.file("notebook.db"));
    ASSERT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('hashsize', 4096)"));
    ASSERT_NO_FATAL_FAILURE(load_in_bulk(conn, BulkKind::Adding, rows_of(BulkKind::Adding, 0, 9000, 1)));

    const auto loaded = index_segments(conn);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.size(), 1u);
    const auto largest = *std::max_element(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) {
        return a.pages < b.pages;
    });
    for (int n = 9000; n < 9400; ++n) {
        ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
        ASSERT_TRUE(repository::upsert(conn, note(n, "a note saved after the load " + std::to_string(n), n)));
        ASSERT_TRUE(conn.execute_batch("COMMIT"));
    }
    const auto after = index_segments(conn);
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const auto& s) {
        return s.id == largest.id && s.pages == largest.pages;
    })) << "the load's largest segment (" << largest.pages << " pages) was merged by the saves";
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry_ft WHERE entry_ft MATCH 'saved'"), "400");
    EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
}

TEST(BulkWriteFailure, begins_only_inside_a_transaction) {
    Connection conn = memory_notebook();
    EXPECT_FALSE(BulkWrite::begin(conn, BulkKind::Adding));
}

}  // namespace
}  // namespace quorvane_storage::testing
