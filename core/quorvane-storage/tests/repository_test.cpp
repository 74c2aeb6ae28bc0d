/*
 * Writes entries through the repository, reads them back through its fetches, lists, counts and
 * searches, and checks with raw SQL what the live table, the trash table and the text index are
 * left holding. The tests share one fixture's connection helpers, and their row counts are
 * absolute, so each relies on starting from an empty notebook. Raw SQL also plants the damaged
 * rows that the typed writes would refuse, which shows how the different reads treat them.
 */
#include <chrono>

#include "notebook_fixture.hpp"
#include "quorvane_storage/trash.hpp"

namespace quorvane_storage::testing {
namespace {

using repository::Entry;
using namespace std::chrono;

class Repository : public Notebook {
protected:
    // Keeps the order in which search returns its matches, so a caller may take the front as the
    // best ranked. The default limit of -1 asks for every match.
    std::vector<std::string> texts_found(const std::string& match, std::int64_t limit = -1) {
        std::vector<std::string> out;
        for (const auto& e : ok(repository::search(conn(), match, limit))) out.push_back(e.text);
        return out;
    }
};

// Sets the optional fields and flags as well as the plain ones, so that a column dropped or
// swapped on the way in or out breaks the whole-entry comparison.
Entry every_column_set() {
    Entry e = note(1, "call **Ana** about the draft", 0);
    e.kind = domain::EntryKind::Todo;
    e.categoryID = id(50);
    e.dueDate = at_ms(86'400'000);
    e.done = true;
    e.createdAt = at_ms(-5000) + microseconds(999);  // sub-millisecond digits are cut
    e.updatedAt = at_ms(1234) + microseconds(456);
    // All three values are exact in binary floating point, so the vector can be compared with
    // plain equality after its trip through the database.
    e.embedding = {0.25f, -1.5f, 3.0f};
    e.embeddingModelVersion = "mini-v2";
    e.hasTime = true;
    e.isPinned = true;
    e.isLocked = true;
    e.sourceRecordingID = id(60);
    e.alarmEnabled = true;
    e.alarmDate = at_ms(3'600'000);
    e.completedAt = at_ms(7);
    return e;
}

TEST_F(Repository, upsert_then_fetch_round_trips_every_column_to_the_millisecond) {
    const Entry written = every_column_set();
    ok(repository::upsert(conn(), written));

    Entry expected = written;
    // The cut goes toward the past, not toward zero: createdAt is -4999.001 ms and must come back
    // as -5000 ms, where plain truncation would give -4999. The positive updatedAt, 1234.456 ms,
    // gives 1234 either way, so only the time before the epoch tells the two apart.
    expected.createdAt = floor<milliseconds>(written.createdAt);
    expected.updatedAt = floor<milliseconds>(written.updatedAt);
    EXPECT_EQ(ok(repository::fetch(conn(), written.id)), expected);
    // The dimension is derived from the vector's length, here three floats; the entry is never
    // given it separately.
    EXPECT_EQ(integer("SELECT \"embeddingDim\" FROM \"entry\""), 3);
}

TEST_F(Repository, a_timestamp_outside_the_storable_years_is_refused_and_nothing_is_written) {
    using domain::Timestamp;
    // The first instant past year 9999 and the last minute before year 0, so each lies just
    // outside its end of the range.
    const Timestamp past_last{sys_days{year{10000} / 1 / 1}};
    const Timestamp before_first = Timestamp{sys_days{year{0} / 1 / 1}} - minutes{1};
    // The refused writes below reuse this id, so each would replace this row's text if any part of
    // it went through.
    ok(repository::upsert(conn(), note(1, "kept")));
    struct Case {
        const char* column;
        // A plain function pointer is enough because the lambdas below capture nothing. It lets
        // one loop put the same bad time in each of the five columns, ten refusals in all.
        void (*set)(Entry&, Timestamp);
    };
    const Case cases[] = {
        {"createdAt", [](Entry& e, Timestamp t) { e.createdAt = t; }},
        {"updatedAt", [](Entry& e, Timestamp t) { e.updatedAt = t; }},
        {"dueDate", [](Entry& e, Timestamp t) { e.dueDate = t; }},
        {"alarmDate", [](Entry& e, Timestamp t) { e.alarmDate = t; }},
        {"completedAt", [](Entry& e, Timestamp t) { e.completedAt = t; }},
    };
    for (const Case& c : cases) {
        for (Timestamp t : {past_last, before_first}) {
            Entry e = note(1, "overwritten");
            c.set(e, t);
            auto refused = repository::upsert(conn(), e);
            ASSERT_FALSE(refused) << c.column;
            EXPECT_TRUE(refused.error().is<ConversionFailure>()) << refused.error().to_string();
            EXPECT_EQ(ok(repository::fetch(conn(), e.id))->text, "kept") << c.column;
        }
    }
}

TEST_F(Repository, rewriting_an_id_keeps_its_rowid_and_reindexes_the_text) {
    ok(repository::upsert(conn(), note(1, "apples and pears")));
    const auto rowid = integer("SELECT rowid FROM \"entry\"");
    ok(repository::upsert(conn(), note(1, "plums only")));

    EXPECT_EQ(integer("SELECT rowid FROM \"entry\""), rowid);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\""), 1);
    // Finding the new text is not enough: the words of the old one must have left the index too,
    // or a search would still lead to a row that no longer holds them.
    EXPECT_TRUE(texts_found("apples").empty());
    EXPECT_EQ(texts_found("plums"), std::vector<std::string>{"plums only"});
}

TEST_F(Repository, upsert_many_writes_as_upserts_in_turn_and_the_index_follows_every_text) {
    ok(repository::upsert(conn(), note(1, "apples and pears")));
    ok(repository::upsert(conn(), note(2, "cherries stay")));
    ok(repository::upsert(conn(), note(3, "first life")));
    const auto rowid = integer("SELECT rowid FROM \"entry\" WHERE \"id\" = '" + id(1).text() + "'");
    ASSERT_TRUE(ok(trash::trash(conn(), id(3), epoch_ms(at_ms(0)), epoch_ms(at_ms(0)))));

    Entry pinned = note(2, "cherries stay");  // only a flag and the vector differ
    pinned.isPinned = true;
    pinned.embedding = {0.5f};
    pinned.embeddingModelVersion = "v1";
    // Five entries for four ids: 1 is rewritten, 4 is new and given twice so its last copy must
    // win, 3 comes back from the trash, and 2 keeps its text while other columns change. That
    // leaves four live rows and an empty trash.
    const std::vector<Entry> batch = {note(1, "plums only"), note(4, "figs once"),
                                      note(3, "second life"), note(4, "figs twice"), pinned};
    ok(repository::upsert_many(conn(), batch));
    EXPECT_EQ(ok(repository::fetch(conn(), id(2))), pinned);

    EXPECT_EQ(integer("SELECT rowid FROM \"entry\" WHERE \"id\" = '" + id(1).text() + "'"), rowid);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\""), 4);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"deleted_entry\""), 0);
    EXPECT_TRUE(texts_found("apples").empty());
    EXPECT_TRUE(texts_found("once").empty());
    EXPECT_TRUE(texts_found("first").empty());
    EXPECT_EQ(texts_found("plums"), std::vector<std::string>{"plums only"});
    EXPECT_EQ(texts_found("figs"), std::vector<std::string>{"figs twice"});
    EXPECT_EQ(texts_found("life"), std::vector<std::string>{"second life"});
    EXPECT_EQ(texts_found("cherries"), std::vector<std::string>{"cherries stay"});
    // With rank 1 the check also compares the index with the table it indexes, and the command
    // fails if they disagree, which catches stale words that the searches above don't ask for.
    exec("INSERT INTO \"entry_ft\"(\"entry_ft\", rank) VALUES('integrity-check', 1)");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_temp_master"), 0);  // the staging is gone
}

TEST_F(Repository, upsert_many_with_one_unstorable_entry_writes_none) {
    ok(repository::upsert(conn(), note(1, "kept")));
    Entry bad = note(3, "never stored");
    bad.dueDate = domain::Timestamp{sys_days{year{10000} / 1 / 1}};
    // The bad entry stands last, so a write that stored rows as it went would already have changed
    // id 1 and added id 2 by the time it failed.
    const std::vector<Entry> batch = {note(1, "overwritten"), note(2, "new"), bad};

    auto refused = repository::upsert_many(conn(), batch);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<ConversionFailure>()) << refused.error().to_string();
    EXPECT_EQ(ok(repository::fetch(conn(), id(1)))->text, "kept");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\""), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_temp_master"), 0);
    // An empty batch succeeds and changes nothing.
    ok(repository::upsert_many(conn(), {}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\""), 1);
}

TEST_F(Repository, embeddings_are_stored_as_blobs_and_lean_reads_skip_them) {
    Entry with_vector = note(1, "with vector");
    with_vector.embedding.assign(384, 0.5f);
    with_vector.embeddingModelVersion = "v1";
    ok(repository::upsert(conn(), with_vector));
    ok(repository::upsert(conn(), note(2, "without vector")));

    // 384 floats of 4 bytes each make 1536 bytes.
    EXPECT_EQ(integer("SELECT length(\"embedding\") FROM \"entry\" WHERE \"embeddingDim\" = 384"), 1536);
    // An empty vector is stored as NULL with dimension 0, not as a blob of no bytes.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\" WHERE \"embedding\" IS NULL AND \"embeddingDim\" = 0"), 1);

    const auto lean = ok(repository::all_without_vectors(conn()));
    ASSERT_EQ(lean.size(), 2u);
    // The lean read leaves out the model version along with the vector, even for the row that has
    // "v1" stored; the fetch afterwards shows that the vector itself is still there.
    for (const auto& e : lean) {
        EXPECT_TRUE(e.embedding.empty());
        EXPECT_TRUE(e.embeddingModelVersion.empty());
    }
    EXPECT_EQ(ok(repository::fetch(conn(), id(1)))->embedding.size(), 384u);
}

// An id written again must not stay both live and trashed, so the upsert takes its trash row away.
TEST_F(Repository, writing_a_trashed_id_removes_its_trash_row) {
    ok(repository::upsert(conn(), note(1, "first life")));
    ASSERT_TRUE(ok(trash::trash(conn(), id(1), epoch_ms(at_ms(0)), epoch_ms(at_ms(0)))));
    ASSERT_EQ(integer("SELECT COUNT(*) FROM \"deleted_entry\""), 1);

    ok(repository::upsert(conn(), note(1, "second life")));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"deleted_entry\""), 0);
    EXPECT_EQ(ok(repository::fetch(conn(), id(1)))->text, "second life");
}

TEST_F(Repository, absent_ids_give_nothing_and_change_nothing) {
    ok(repository::upsert(conn(), note(1, "kept")));
    // Absence is not an error: the fetch succeeds with an empty value, the removal succeeds with
    // false, and the category list is empty.
    EXPECT_FALSE(ok(repository::fetch(conn(), id(2))));
    EXPECT_FALSE(ok(repository::remove(conn(), id(2))));
    EXPECT_TRUE(ok(repository::ids_in_category(conn(), id(50))).empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"entry\""), 1);

    EXPECT_TRUE(ok(repository::remove(conn(), id(1))));
    EXPECT_TRUE(texts_found("kept").empty());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"deleted_entry\""), 0);  // not to the trash
}

TEST_F(Repository, lists_come_in_id_order_whatever_the_order_of_writing) {
    EXPECT_TRUE(ok(repository::all(conn())).empty());
    for (int n : {3, 1, 2}) ok(repository::upsert(conn(), note(n, "n")));
    std::vector<domain::Uuid> ids;
    for (const auto& e : ok(repository::all(conn()))) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<domain::Uuid>{id(1), id(2), id(3)}));
}

TEST_F(Repository, ids_in_category_skips_ids_that_do_not_parse) {
    Entry a = note(1, "a");
    a.categoryID = id(50);
    Entry b = note(2, "b");
    b.categoryID = id(51);
    ok(repository::upsert(conn(), a));
    ok(repository::upsert(conn(), b));
    // Written as raw SQL because an entry's id is a parsed Uuid and could not hold 'junk'. The row
    // matches category 50, so only the failed parse of its id keeps it out of the result, and it
    // doesn't fail the call.
    exec("INSERT INTO \"entry\" (\"id\",\"kind\",\"text\",\"categoryID\",\"done\",\"createdAt\",\"updatedAt\","
         "\"embeddingModelVersion\",\"embeddingDim\") VALUES ('junk',0,'x','" + id(50).text() +
         "',0,'2026-01-01 00:00:00.000','2026-01-01 00:00:00.000','',0)");
    EXPECT_EQ(ok(repository::ids_in_category(conn(), id(50))), std::vector<domain::Uuid>{id(1)});
    // Asked twice: the cached statement is reset and rebound between calls.
    EXPECT_EQ(ok(repository::ids_in_category(conn(), id(51))), std::vector<domain::Uuid>{id(2)});
}

TEST_F(Repository, search_limits_and_breaks_rank_ties_by_id) {
    // Equal texts give equal ranks.
    for (int n : {4, 2, 3, 1}) ok(repository::upsert(conn(), note(n, "same words here")));
    ok(repository::upsert(conn(), note(5, "other")));

    // A limit of 0 gives no rows, a negative one gives all four matches, and 2 cuts the list to
    // two.
    EXPECT_TRUE(ok(repository::search(conn(), "same", 0)).empty());
    std::vector<domain::Uuid> ids;
    for (const auto& e : ok(repository::search(conn(), "same", -1))) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<domain::Uuid>{id(1), id(2), id(3), id(4)}));
    EXPECT_EQ(ok(repository::search(conn(), "same", 2)).size(), 2u);
}

TEST_F(Repository, search_ranks_the_better_match_first) {
    // The weaker match, one hit in seven words against three in three, has the lower id and is
    // written first, so neither id order nor insertion order could pass for ranking.
    ok(repository::upsert(conn(), note(1, "garden notes about many other things entirely")));
    ok(repository::upsert(conn(), note(2, "garden garden garden")));
    EXPECT_EQ(texts_found("garden").front(), "garden garden garden");
}

TEST_F(Repository, search_with_a_broken_expression_fails) {
    ok(repository::upsert(conn(), note(1, "text")));
    // An unbalanced quote is a syntax error in the match expression, and it must reach the caller
    // as a failure, not as an empty result.
    auto found = repository::search(conn(), "\"unclosed", 10);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is<SqliteFailure>());
}

TEST_F(Repository, damaged_rows_fail_reads_by_mode) {
    ok(repository::upsert(conn(), note(1, "fine")));
    exec("UPDATE \"entry\" SET \"categoryID\" = 'not-a-uuid'");
    // Trusting reads take the bad optional id as absent; the lean read reports it.
    EXPECT_FALSE(ok(repository::all(conn())).front().categoryID);
    auto lean = repository::all_without_vectors(conn());
    ASSERT_FALSE(lean);
    ASSERT_TRUE(lean.error().is<ConversionFailure>());
    // The index names the column that failed to convert, 3 for categoryID and 6 for createdAt
    // below, so these numbers depend on the order in which the reads select their columns.
    EXPECT_EQ(lean.error().get_if<ConversionFailure>()->index, 3);

    // The bad categoryID is still in the row, yet the fetch reports 6: it passes over the optional
    // id and fails only on the creation time, which has no absent value to fall back on.
    exec("UPDATE \"entry\" SET \"createdAt\" = 'yesterday'");
    auto fetched = repository::fetch(conn(), id(1));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().get_if<ConversionFailure>()->index, 6);
}

TEST_F(Repository, count_takes_every_row_damaged_ones_included) {
    EXPECT_EQ(ok(repository::count(conn())), 0);
    ok(repository::upsert(conn(), note(1, "one")));
    ok(repository::upsert(conn(), note(2, "two")));
    exec("UPDATE \"entry\" SET \"createdAt\" = 'yesterday' WHERE \"id\" = '" + id(2).text() + "'");
    EXPECT_TRUE(ok(trash::trash(conn(), id(1), 1000, 1000)));
    // The one row left is the damaged one, since id 1 went to the trash; counting therefore must
    // not convert the rows it counts.
    EXPECT_EQ(ok(repository::count(conn())), 1);  // the trash is not counted
}

}  // namespace
}  // namespace quorvane_storage::testing
