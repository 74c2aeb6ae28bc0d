// The many-row write leaves a notebook exactly as writing each row in turn
// does, small or large (a large one runs with a wider page cache): the same
// rows, the same index (searches answer the same ids in the same order), the
// same trash, the schema as it was, the connection's cache size as it was,
// and an index that passes its own integrity check.
#include <set>
#include <string>
#include <vector>

#include "notebook_fixture.hpp"
#include "quorvane_storage/repository_bulk.hpp"
#include "quorvane_storage/trash.hpp"
#include "test_db.hpp"

namespace quorvane_storage::testing {
namespace {

using repository::Entry;

std::string text_of(int n, int version) {
    static const char* words[] = {"plums", "figs", "call Ann", "后天下午4点", "café", "東京タワー", "서울역", "draft"};
    std::string text = "note " + std::to_string(n) + " v" + std::to_string(version);
    for (int k = 0; k < 1 + n % 4; ++k) text += std::string(" ") + words[(n * 7 + k * 3 + version) % 8];
    return text;
}

// What a notebook holds before the write: rows to be rewritten, rows to be
// left alone, rows rewritten unchanged, and a trashed copy the write replaces.
void fill_present(Connection& conn, int present) {
    for (int n = 0; n < present; ++n) ASSERT_TRUE(repository::upsert(conn, note(n, text_of(n, 0), n)));
    ASSERT_TRUE(trash::trash(conn, id(1), 0, 0));
}

// The batch: every other present row rewritten (half of them unchanged), new
// rows after them, and, when `repeated`, a new id and a present one given
// twice (their last copies stay).
std::vector<Entry> batch_of(int present, int added, bool repeated) {
    std::vector<Entry> out;
    for (int n = 1; n < present; n += 2) out.push_back(note(n, text_of(n, n % 4 == 1 ? 0 : 1), n));
    for (int n = present; n < present + added; ++n) out.push_back(note(n, text_of(n, 0), n));
    if (repeated) {
        out.push_back(note(present, "given twice, the last copy", 5));
        out.push_back(note(0, "a present one given twice", 6));
    }
    return out;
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

std::string triggers(Connection& conn) {
    return scalar(conn, "SELECT group_concat(name || ':' || sql, ';') FROM "
                        "(SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name)");
}

struct Road {
    const char* name;
    int present;
    int added;
    bool repeated;
};

class RepositoryBulk : public ::testing::TestWithParam<Road> {};

// `written` holds what `expected` (each row upserted in turn) holds.
void expect_same_notebook(Connection& written_conn, Connection& expected_conn, const std::string& schema_triggers) {
    auto written = repository::all(written_conn);
    auto expected = repository::all(expected_conn);
    ASSERT_TRUE(written && expected);
    EXPECT_EQ(*written, *expected);
    EXPECT_EQ(scalar(written_conn, "SELECT group_concat(rowid || id, ',') FROM (SELECT rowid, id FROM entry ORDER BY rowid)"),
              scalar(expected_conn, "SELECT group_concat(rowid || id, ',') FROM (SELECT rowid, id FROM entry ORDER BY rowid)"));
    EXPECT_EQ(scalar(written_conn, "SELECT count(*) FROM deleted_entry"),
              scalar(expected_conn, "SELECT count(*) FROM deleted_entry"));
    for (const char* match : {"plums", "v1", "note", "\"后天\"", "café", "\"東京\"", "서울역", "given", "fig*"})
        EXPECT_EQ(found_ids(written_conn, match), found_ids(expected_conn, match)) << match;
    EXPECT_TRUE(written_conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    EXPECT_EQ(triggers(written_conn), schema_triggers);
    EXPECT_EQ(scalar(written_conn, "SELECT count(*) FROM sqlite_temp_master"), "0");
    EXPECT_EQ(scalar(written_conn, "PRAGMA cache_size"), scalar(expected_conn, "PRAGMA cache_size"));
}

TEST_P(RepositoryBulk, writes_what_upserts_in_turn_write) {
    const Road road = GetParam();
    Connection bulk = memory_notebook();
    Connection one_by_one = memory_notebook();
    const std::string schema_triggers = triggers(bulk);
    fill_present(bulk, road.present);
    fill_present(one_by_one, road.present);
    const auto batch = batch_of(road.present, road.added, road.repeated);

    ASSERT_TRUE(repository::upsert_many(bulk, batch));
    for (const auto& entry : batch) ASSERT_TRUE(repository::upsert(one_by_one, entry));
    expect_same_notebook(bulk, one_by_one, schema_triggers);
}

// The same batches written straight into "entry" a group of rows at a time:
// one short group, many full ones and a short last one, repeated ids within
// and across groups.
TEST_P(RepositoryBulk, grouped_writes_what_upserts_in_turn_write) {
    const Road road = GetParam();
    Connection grouped = memory_notebook();
    Connection one_by_one = memory_notebook();
    const std::string schema_triggers = triggers(grouped);
    fill_present(grouped, road.present);
    fill_present(one_by_one, road.present);
    const auto batch = batch_of(road.present, road.added, road.repeated);

    ASSERT_TRUE(grouped.execute_batch("BEGIN"));
    ASSERT_TRUE(repository::upsert_grouped(grouped, batch));
    ASSERT_TRUE(grouped.execute_batch("COMMIT"));
    for (const auto& entry : batch) ASSERT_TRUE(repository::upsert(one_by_one, entry));
    expect_same_notebook(grouped, one_by_one, schema_triggers);
}

// The same batches, with some rows moved in the indexes (another kind,
// category, due date, completion or creation time), written by the update
// in place of both kinds (each id once) before the grouped upsert: the
// notebook is the one the upserts in turn leave.
TEST_P(RepositoryBulk, updates_in_place_then_the_grouped_upsert_write_what_upserts_in_turn_write) {
    const Road road = GetParam();
    Connection grouped = memory_notebook();
    Connection one_by_one = memory_notebook();
    const std::string schema_triggers = triggers(grouped);
    fill_present(grouped, road.present);
    fill_present(one_by_one, road.present);
    auto batch = batch_of(road.present, road.added, road.repeated);
    for (std::size_t i = 0; i < batch.size(); i += 2) {
        Entry& moved = batch[i];
        switch (i / 2 % 6) {
            case 0: moved.kind = repository::EntryKind::Todo; break;
            case 1: moved.categoryID = id(900'000); break;
            case 2: moved.dueDate = at_ms(86'400'000); break;
            case 3: moved.done = true; break;
            case 4: moved.createdAt = at_ms(-5'000); break;
            default: moved.isPinned = true; moved.alarmDate = at_ms(60'000); break;  // no index moves
        }
    }
    std::vector<const Entry*> once;
    std::set<std::string> seen;
    for (const auto& entry : batch)
        if (seen.insert(entry.id.text()).second) once.push_back(&entry);

    ASSERT_TRUE(grouped.execute_batch("BEGIN"));
    auto first = repository::update_in_place_grouped(grouped, once, repository::InPlace::SameCategory);
    auto then = repository::update_in_place_grouped(grouped, once, repository::InPlace::SameCreation);
    ASSERT_TRUE(first && then);
    // The rows written hold their entries already: the upsert leaves them
    // as they are, and without them writes the same notebook.
    std::set<std::string> written(first->begin(), first->end());
    written.insert(then->begin(), then->end());
    EXPECT_EQ(written.empty(), road.present == 0);
    std::vector<Entry> rest;
    for (const auto& entry : batch)
        if (!written.contains(entry.id.text())) rest.push_back(entry);
    ASSERT_TRUE(repository::upsert_grouped(grouped, rest));
    ASSERT_TRUE(grouped.execute_batch("COMMIT"));
    for (const auto& entry : batch) ASSERT_TRUE(repository::upsert(one_by_one, entry));
    expect_same_notebook(grouped, one_by_one, schema_triggers);
}

// Alone, an update in place writes only rows that hold the entry's values
// in the columns it leaves, and adds none.
TEST(RepositoryInPlaceUpdate, writes_only_rows_that_hold_the_columns_it_leaves) {
    struct Case {
        repository::InPlace kind;
        const char* texts;  // of the live ids 0, 2, 3 and 4 afterwards
    };
    for (const Case& c : {Case{repository::InPlace::SameCategory, "in place|2|another kind|4"},
                          Case{repository::InPlace::SameCreation, "in place|2|another kind|another category"}}) {
        SCOPED_TRACE(c.texts);
        Connection conn = memory_notebook();
        for (int n : {0, 2, 3, 4, 5}) ASSERT_TRUE(repository::upsert(conn, note(n, std::to_string(n), n)));
        ASSERT_TRUE(trash::trash(conn, id(5), 0, 0));
        std::vector<Entry> given = {note(0, "in place", 0),           note(2, "moved in time", 2),
                                    note(3, "another kind", 3),       note(4, "another category", 4),
                                    note(5, "trashed, so no row", 5), note(7, "no row yet", 7)};
        given[1].createdAt = at_ms(-1);
        given[2].kind = repository::EntryKind::Reminder;
        given[3].categoryID = id(900'000);
        std::vector<const Entry*> all;
        for (const auto& entry : given) all.push_back(&entry);
        const auto written = repository::update_in_place_grouped(conn, all, c.kind);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->size(), c.kind == repository::InPlace::SameCategory ? 2u : 3u);
        EXPECT_EQ(scalar(conn, "SELECT group_concat(text, '|') FROM (SELECT text FROM entry ORDER BY id)"), c.texts);
        EXPECT_EQ(found_ids(conn, "place"), std::vector<std::string>{id(0).text()});
        EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RepositoryBulk,
                         ::testing::Values(Road{"small", 40, 20, false}, Road{"small_with_repeated_ids", 40, 20, true},
                                           Road{"large", 300, 1500, false},
                                           Road{"large_into_an_empty_notebook", 0, 1500, false},
                                           Road{"large_with_repeated_ids", 300, 1500, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Grouped writes in turn through one connection, each last group shorter
// than the one before it: each writes its own rows alone, none of an
// earlier write's again (rows 10 to 39, rewritten between, keep their texts).
TEST(RepositoryBulkKept, grouped_writes_in_turn_each_write_their_own_rows_alone) {
    Connection conn = memory_notebook();
    std::vector<Entry> first;
    for (int n = 0; n < 100; ++n) first.push_back(note(n, text_of(n, 0), n));
    ASSERT_TRUE(conn.execute_batch("BEGIN"));
    ASSERT_TRUE(repository::upsert_grouped(conn, first));
    for (int n = 10; n < 100; ++n) ASSERT_TRUE(repository::upsert(conn, note(n, text_of(n, 1), n)));
    std::vector<Entry> second;
    for (int n = 0; n < 10; ++n) second.push_back(note(n, text_of(n, 2), n));
    ASSERT_TRUE(repository::upsert_grouped(conn, second));
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
    auto all = repository::all(conn);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 100u);
    for (const auto& entry : *all) {
        const int n = static_cast<int>(std::stoi(entry.text.substr(5)));
        EXPECT_EQ(entry.text, text_of(n, n < 10 ? 2 : 1));
    }
}

TEST(RepositoryBulkRefusal, a_large_write_with_one_unstorable_row_writes_nothing) {
    Connection conn = memory_notebook();
    fill_present(conn, 3);  // one of them trashed
    const std::string before = triggers(conn);
    auto batch = batch_of(3, 1500, false);
    batch.back().dueDate = domain::Timestamp{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1}};
    ASSERT_TRUE(conn.execute_batch("BEGIN"));
    EXPECT_FALSE(repository::upsert_many(conn, batch));
    ASSERT_TRUE(conn.execute_batch("COMMIT"));
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry"), "2");
    EXPECT_EQ(triggers(conn), before);

    // Staged, then refused while the rows go in (a NOT NULL text): no row
    // stays, and the cache size is the connection's again.
    const std::string cache = scalar(conn, "PRAGMA cache_size");
    auto staged = repository::stage_upserts(conn, batch_of(3, 1500, false));
    ASSERT_TRUE(staged);
    ASSERT_TRUE(conn.execute_batch("UPDATE temp.staged_entry SET text = NULL WHERE rowid = 1400"));
    EXPECT_FALSE(repository::write_staged(conn, std::move(*staged)));
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry"), "2");
    EXPECT_EQ(scalar(conn, "PRAGMA cache_size"), cache);
    EXPECT_EQ(triggers(conn), before);
    EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
    ASSERT_TRUE(repository::upsert_many(conn, batch_of(3, 1500, false)));
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM entry"), "1503");
    EXPECT_TRUE(conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
}

TEST(RepositoryBulkIds, all_ids_reads_as_the_lean_read_does_and_refuses_what_it_refuses) {
    Connection conn = memory_notebook();
    for (int n : {7, 2, 30}) ASSERT_TRUE(repository::upsert(conn, note(n, "text")));
    auto ids = repository::all_ids(conn);
    auto lean = repository::all_without_vectors(conn);
    ASSERT_TRUE(ids && lean);
    ASSERT_EQ(ids->size(), lean->size());
    for (std::size_t i = 0; i < ids->size(); ++i) EXPECT_EQ((*ids)[i], (*lean)[i].id);

    ASSERT_TRUE(conn.execute_batch("UPDATE entry SET categoryID = 'not-a-uuid' WHERE id = '" + id(30).text() + "'"));
    auto refused = repository::all_ids(conn);
    lean = repository::all_without_vectors(conn);
    ASSERT_FALSE(refused);
    ASSERT_FALSE(lean);
    EXPECT_EQ(refused.error().to_string(), lean.error().to_string());
}

}  // namespace
}  // namespace quorvane_storage::testing
