/*
 * Checks how entry filters become SQL and what that SQL selects. The first tests compare the text
 * and bound values from predicate, page_statement and renumber. The FilterDb tests then run count,
 * page and page_at on an in-memory notebook, where paging hands the last entry of one page to
 * PageCursor::after to reach the next. The last tests cover the index a category page uses and the
 * reading of stored vectors, including damaged ones.
 */
#include "quorvane_storage/filter.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_db.hpp"

namespace quorvane_storage::filter {
namespace {

using testing::exec;
using testing::id_of;
using testing::minute;
using testing::note;
using testing::put;

// Passed wherever a filter needs the current time, so the results do not depend on the clock: a
// due date at minute 999 is past and one at minute 1000 is due now.
const Timestamp kNow = minute(1000);

// The # keeps a bound integer apart from a bound string with the same digits, so a limit of 50
// reads as #50.
std::string text_of(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return "#" + std::to_string(*i);
    return "?";
}

std::vector<std::string> texts(const std::vector<Value>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(text_of(v));
    return out;
}

TEST(Filter, nested_all_of_flattens_into_positional_members) {
    const auto x = id_of(7);
    const EntryFilter f = EntryFilter::AllOf{
        {EntryFilter::InCategory{x}, EntryFilter::AllOf{{EntryFilter::Pinned{}, EntryFilter::Range{minute(1), minute(2)}}}}};
    // The inner list is merged into the outer one, giving three members on one level. The category
    // takes ?1, the pinned test binds nothing, and the range takes ?2 and ?3.
    const Predicate p = f.predicate(false, kNow);
    EXPECT_EQ(p.sql,
              "(\"categoryID\" = ?1) AND (\"isPinned\" = 1) AND (\"createdAt\" >= ?2 AND \"createdAt\" < ?3)");
    EXPECT_EQ(texts(p.values), (std::vector<std::string>{x.text(), "2026-01-01 00:01:00.000", "2026-01-01 00:02:00.000"}));
    // Parameters that already have numbers pass through unchanged, so numbering a finished
    // predicate again does no harm.
    EXPECT_EQ(renumber(p.sql, 1).first, p.sql);

    // The cursor carries both times, and minute(5) is the one bound because the order is by
    // creation. Numbering goes on after the filter's three values: the time is ?4, used twice, the
    // id is ?5 and the limit is ?6.
    const PageCursor cursor{id_of(9), minute(5), minute(6)};
    const Predicate page = page_statement(f, cursor, 50, false, kNow);
    EXPECT_NE(page.sql.find(") AND (\"createdAt\" < ?4 OR (\"createdAt\" = ?4 AND \"id\" < ?5))\n           ORDER BY "
                            "\"createdAt\" DESC, \"id\" DESC LIMIT ?6"),
              std::string::npos)
        << page.sql;
    EXPECT_EQ(texts(page.values).back(), "#50");
    EXPECT_EQ(texts(page.values)[3], "2026-01-01 00:05:00.000");
    EXPECT_EQ(texts(page.values)[4], id_of(9).text());
}

TEST(Filter, all_of_edges_and_single_variant_texts) {
    // An empty list sets no condition, so it becomes 1, which is true for every row and still
    // valid after WHERE. A list that holds only an empty list comes to the same.
    EXPECT_EQ(EntryFilter(EntryFilter::AllOf{}).predicate(false, kNow).sql, "1");
    EXPECT_EQ(EntryFilter(EntryFilter::AllOf{{EntryFilter::AllOf{}}}).predicate(false, kNow).sql, "1");
    EXPECT_EQ(EntryFilter(EntryFilter::AllOf{{EntryFilter::TodosOpen{}}}).predicate(false, kNow).sql,
              "(\"kind\" = 2 AND \"done\" = 0)");
    // A variant on its own keeps lettered parameters, which are numbered only when it is placed in
    // a larger statement. Day follows the sort column, whereas Range stays on createdAt even when
    // sorting by update.
    EXPECT_EQ(EntryFilter(EntryFilter::Day{minute(0), minute(1)}).predicate(true, kNow).sql,
              "\"updatedAt\" >= ?a AND \"updatedAt\" < ?b");
    EXPECT_EQ(EntryFilter(EntryFilter::Range{minute(0), minute(1)}).predicate(true, kNow).sql,
              "\"createdAt\" >= ?a AND \"createdAt\" < ?b");
    const Predicate all = page_statement(EntryFilter::All{}, std::nullopt, 10, false, kNow);
    EXPECT_TRUE(all.sql.ends_with("WHERE (1)\n           ORDER BY \"createdAt\" DESC, \"id\" DESC LIMIT ?1")) << all.sql;
}

TEST(Filter, renumber_replaces_only_question_marks_before_lower_case_letters) {
    struct Case {
        const char* sql;
        unsigned first;
        const char* expected;
        unsigned letters;
    } cases[] = {
        {"a = ?b AND c = ?a OR d = ?b", 4, "a = ?5 AND c = ?4 OR d = ?5", 2},
        {"?1 ?A ?? ?", 1, "?1 ?A ?? ?", 0},
        {"x = ?z", 10, "x = ?10", 1},
        {"", 1, "", 0},
    };
    // Numbers go to the distinct letters present, in alphabetical order and not by position in the
    // alphabet or the text. Starting at 4, a gets ?4 and b gets ?5 although b appears first, and a
    // lone z starting at 10 gets ?10. The repeated b counts once, so the second result is 2.
    for (const Case& c : cases) {
        const auto [sql, letters] = renumber(c.sql, c.first);
        EXPECT_EQ(sql, c.expected) << c.sql;
        EXPECT_EQ(letters, c.letters) << c.sql;
    }
}

class FilterDb : public ::testing::Test {
protected:
    void SetUp() override { conn_ = testing::memory_notebook(); }
    // The member needs a connection from the start; SetUp replaces this one with the prepared
    // notebook before each test body runs.
    Connection conn_ = Connection::open_in_memory().value();
};

TEST_F(FilterDb, counts_follow_each_variant) {
    const auto work = id_of(900);
    // Entry n is created at minute n, and shape then changes only what its case needs. The day
    // from minute 2 up to but not including 6 therefore holds entries 2 to 5 by creation, but only
    // 2 to 4 by update, since entry 5 was updated at minute 2000.
    auto add = [&](unsigned n, auto&& shape) {
        auto e = note(n, n);
        shape(e);
        put(conn_, e);
    };
    add(1, [&](Entry& e) { e.categoryID = work; e.isPinned = true; e.text = "buy oat milk"; });
    add(2, [&](Entry& e) { e.kind = EntryKind::Reminder; e.dueDate = kNow; });                  // due exactly now
    add(3, [&](Entry& e) { e.kind = EntryKind::Todo; e.dueDate = minute(1500); });              // upcoming to-do
    add(4, [&](Entry& e) { e.kind = EntryKind::Reminder; e.dueDate = minute(999); });           // past
    add(5, [&](Entry& e) { e.kind = EntryKind::Todo; e.done = true; e.dueDate = minute(999); e.updatedAt = minute(2000); });
    add(6, [&](Entry& e) { e.kind = EntryKind::Todo; e.updatedAt = minute(2000); });
    put(conn_, note(7, 7));
    // An empty string is not NULL, so entry 7 belongs neither to the work category nor to no
    // category: of seven entries, one and five are counted.
    exec(conn_, "UPDATE entry SET categoryID = '' WHERE id = '" + id_of(7).text() + "'");

    struct Case {
        const char* name;
        EntryFilter filter;
        bool by_update;
        std::int64_t expected;
    } cases[] = {
        {"all", EntryFilter::All{}, false, 7},
        {"day by creation", EntryFilter::Day{minute(2), minute(6)}, false, 4},
        {"day by update", EntryFilter::Day{minute(2), minute(6)}, true, 3},
        {"range ignores the sort", EntryFilter::Range{minute(2), minute(7)}, true, 5},
        {"category", EntryFilter::InCategory{work}, false, 1},
        {"no category is NULL, not empty", EntryFilter::InCategory{std::nullopt}, false, 5},
        {"upcoming includes now", EntryFilter::RemindersUpcoming{}, false, 2},
        {"past", EntryFilter::RemindersPast{}, false, 1},
        {"todos open", EntryFilter::TodosOpen{}, false, 2},
        {"todos done", EntryFilter::TodosDone{}, false, 1},
        {"pinned", EntryFilter::Pinned{}, false, 1},
        {"matching", EntryFilter::Matching{"\"milk\"*"}, false, 1},
        {"kind", EntryFilter::Kind{EntryKind::Reminder}, false, 2},
        {"all of", EntryFilter::AllOf{{EntryFilter::Kind{EntryKind::Todo}, EntryFilter::Day{minute(0), minute(2001)}}},
         true, 3},
    };
    for (const Case& c : cases) {
        auto n = count(conn_, c.filter, c.by_update, kNow);
        ASSERT_TRUE(n) << c.name << ": " << n.error().to_string();
        EXPECT_EQ(*n, c.expected) << c.name;
    }
    // An unclosed quote is a syntax error in the search expression, and it has to come back as an
    // error rather than as a count of zero.
    auto bad = count(conn_, EntryFilter::Matching{"\"unclosed"}, false, kNow);
    EXPECT_FALSE(bad);
}

TEST_F(FilterDb, equal_times_page_by_id_descending_once_each) {
    for (unsigned n : {2u, 3u, 1u}) put(conn_, note(n, 10));
    std::vector<std::string> seen;
    std::optional<PageCursor> cursor;
    // Three entries need three turns, and the fourth finds the empty page that ends the walk. The
    // fixed bound also keeps a cursor that fails to advance from looping forever.
    for (int i = 0; i < 4; ++i) {
        auto one = page(conn_, EntryFilter::All{}, cursor, 1, false, kNow);
        ASSERT_TRUE(one) << one.error().to_string();
        if (one->empty()) break;
        seen.push_back(one->front().id.text());
        cursor = PageCursor::after(one->front());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{id_of(3).text(), id_of(2).text(), id_of(1).text()}));
    EXPECT_TRUE(page(conn_, EntryFilter::All{}, std::nullopt, 0, false, kNow)->empty());
}

TEST_F(FilterDb, a_keyset_walk_visits_every_entry_exactly_once) {
    exec(conn_, "BEGIN");
    for (unsigned n = 0; n < 10000; ++n) {
        // 10000 entries over 1300 minutes put seven or eight on each creation time, and the 977
        // update minutes hold ten or eleven each. A page can then end among equal times, where
        // only the id tells the cursor how to go on.
        auto e = note(n, (n * 7919) % 1300);  // many entries share a minute
        e.updatedAt = minute((n * 104729) % 977);
        put(conn_, e);
    }
    exec(conn_, "COMMIT");
    for (bool by_update : {false, true}) {
        std::set<std::string> seen;
        std::optional<PageCursor> cursor;
        std::size_t visits = 0;
        for (;;) {
            auto next = page(conn_, EntryFilter::All{}, cursor, 137, by_update, kNow);
            ASSERT_TRUE(next) << next.error().to_string();
            if (next->empty()) break;
            for (const auto& e : *next) seen.insert(e.id.text());
            visits += next->size();
            cursor = PageCursor::after(next->back());
        }
        // The two totals catch different faults: an entry returned twice raises visits above
        // 10000, while one passed over leaves seen below it.
        EXPECT_EQ(visits, 10000u) << by_update;
        EXPECT_EQ(seen.size(), 10000u) << by_update;
    }
}

// A page read at an offset is the keyset walk's rows from that place on, ties
// by id included, in both orders and under a filter; past the end it is empty.
TEST_F(FilterDb, a_page_at_an_offset_is_the_walk_from_there) {
    exec(conn_, "BEGIN");
    for (unsigned n = 0; n < 600; ++n) {
        auto e = note(n, (n * 7919) % 97);  // many entries share a minute
        e.updatedAt = minute((n * 104729) % 89);
        put(conn_, e);
    }
    exec(conn_, "COMMIT");
    const EntryFilter::Day day{minute(10), minute(60)};
    for (bool by_update : {false, true}) {
        for (const EntryFilter& which : {EntryFilter{EntryFilter::All{}}, EntryFilter{day}}) {
            // The limit of 1000 exceeds the 600 entries, so this single page is the complete list
            // that the offsets are measured against.
            auto walk = page(conn_, which, std::nullopt, 1000, by_update, kNow);
            ASSERT_TRUE(walk) << walk.error().to_string();
            const auto size = static_cast<std::int64_t>(walk->size());
            // The last two offsets test the end: size - 3 must give a page of just three rows, and
            // size + 5 an empty one without an error.
            for (std::int64_t offset : {std::int64_t{0}, std::int64_t{1}, std::int64_t{37}, size - 3, size + 5}) {
                auto at = page_at(conn_, which, std::nullopt, offset, 20, by_update, kNow);
                ASSERT_TRUE(at) << at.error().to_string();
                std::vector<std::string> want, got;
                for (std::int64_t i = offset; i < offset + 20 && i < size; ++i)
                    want.push_back((*walk)[static_cast<std::size_t>(i)].id.text());
                for (const auto& e : *at) got.push_back(e.id.text());
                EXPECT_EQ(got, want) << by_update << " at " << offset;
            }
            // After a cursor, the offset counts from the cursor.
            auto after = page_at(conn_, which, PageCursor::after((*walk)[9]), 5, 3, by_update, kNow);
            ASSERT_TRUE(after) << after.error().to_string();
            ASSERT_EQ(after->size(), 3u);
            // The cursor stands on row 9, so offset 0 would be row 10 and offset 5 is row 15.
            EXPECT_EQ(after->front().id.text(), (*walk)[15].id.text()) << by_update;
        }
    }
}

TEST_F(FilterDb, a_category_page_uses_the_category_index) {
    const Predicate p = page_statement(EntryFilter::InCategory{id_of(1)}, PageCursor{id_of(2), minute(1), minute(1)},
                                       50, false, kNow);
    // This asks SQLite for its plan without running the query. Losing the index would leave the
    // results correct and only make them slower, so no test of results would notice.
    auto stmt = Statement::prepare(conn_, "EXPLAIN QUERY PLAN " + p.sql);
    ASSERT_TRUE(stmt) << stmt.error().to_string();
    ASSERT_TRUE(stmt->bind_all(p.values));
    // Column 3, counted from zero, holds the description of each plan step, where SQLite names the
    // index it chose.
    std::string plan;
    while (*stmt->step()) plan += stmt->row().text(3).value() + "\n";
    EXPECT_NE(plan.find("entry_on_categoryID_createdAt"), std::string::npos) << plan;
}

TEST_F(FilterDb, embedding_reads_skip_and_count_unusable_vectors) {
    auto empty = embedding_census(conn_);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->by_version.empty());
    EXPECT_EQ(empty->without_vector, 0u);
    EXPECT_TRUE(embedding_rows(conn_, "v1")->empty());

    auto with_vector = [&](unsigned n, const char* version, std::size_t dim) {
        auto e = note(n, n);
        e.embedding.assign(dim, 0.25f);
        e.embedding[0] = static_cast<float>(n);
        e.embeddingModelVersion = version;
        put(conn_, e);
    };
    with_vector(1, "v1", 384);
    with_vector(2, "v1", 384);
    with_vector(3, "v1", 384);
    with_vector(4, "", 8);
    with_vector(5, "v2", 4);
    put(conn_, note(6, 6));
    // 1540 bytes for 384 values: the extra bytes are ignored; 1532: too short.
    auto set_blob = [&](unsigned n, std::size_t bytes) {
        Bytes blob = *domain::encode_embedding(std::vector<float>(384, 0.25f));
        blob[0] = blob[1] = 0, blob[2] = 0x80, blob[3] = 0x3F;  // first value 1.0
        blob.resize(bytes, 0);
        // 384 floats of four bytes take 1536 bytes, so 1540 leaves four over and 1532 is one value
        // short. Raw SQL changes the blob alone and leaves the other columns as they were.
        ASSERT_TRUE(conn_.execute("UPDATE entry SET embedding = ?1 WHERE id = ?2", {blob, id_of(n).text()}));
    };
    set_blob(1, 1540);
    set_blob(2, 1532);
    exec(conn_, "UPDATE entry SET id = 'not-an-id' WHERE id = '" + id_of(3).text() + "'");

    auto rows = embedding_rows(conn_, "v1");
    ASSERT_TRUE(rows) << rows.error().to_string();
    // Only entry 1 is left of the three under v1: entry 2 has too few bytes, and entry 3 has an id
    // that does not decode.
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().first, id_of(1));
    EXPECT_EQ(rows->front().second.size(), 384u);
    EXPECT_EQ(rows->front().second[0], 1.0f);

    auto census = embedding_census(conn_);
    ASSERT_TRUE(census);
    // The census does not need a readable id, so entry 3 still counts and v1 has two, one more
    // than embedding_rows returned. The three without a usable vector are entry 2, cut short,
    // entry 4, whose version is empty, and entry 6, which never had one.
    EXPECT_EQ(census->by_version, (std::map<std::string, std::uint64_t>{{"v1", 2}, {"v2", 1}}));
    EXPECT_EQ(census->without_vector, 3u);

    // A vector stored as text is refused, as reading the column refuses it.
    exec(conn_, "UPDATE entry SET embedding = 'text' WHERE id = '" + id_of(6).text() + "'");
    EXPECT_FALSE(embedding_census(conn_));
}

}  // namespace
}  // namespace quorvane_storage::filter
