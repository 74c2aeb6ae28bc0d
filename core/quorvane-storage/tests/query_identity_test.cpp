// The faster statement forms answer exactly what the plain forms answer: the
// same ids in the same order, over a generated notebook with many rank ties.
#include <random>

#include "notebook_fixture.hpp"
#include "quorvane_storage/filter.hpp"
#include "quorvane_storage/query.hpp"
#include "quorvane_storage/write.hpp"

namespace quorvane_storage::testing {
namespace {

constexpr std::array<std::string_view, 12> kWords = {"milk",  "mile",   "garden", "gardener", "call", "calm",
                                                     "draft", "drafts", "ana",    "猫",       "猫咪", "东京"};

template <class T>
T ok_or_fail(StorageResult<T> result) {
    EXPECT_TRUE(result) << result.error().to_string();
    return std::move(result).value();
}

class QueryIdentity : public Notebook {
protected:
    void SetUp() override {
        Notebook::SetUp();
        std::mt19937 rng(78);
        auto done = write(conn(), [&](Connection& c) -> StorageResult<void> {
            for (int n = 1; n <= 1500; ++n) {
                // Few distinct texts, so that many rows share a rank.
                std::string text;
                const int words = 1 + static_cast<int>(rng() % 4);
                for (int w = 0; w < words; ++w) text += std::string(w ? " " : "") + std::string(kWords[rng() % 6 + (rng() % 3 == 0 ? 6 : 0)]);
                QV_TRY_VOID(repository::upsert(c, note(n, text, static_cast<std::int64_t>(rng() % 100000))));
            }
            return {};
        });
        ASSERT_TRUE(done) << done.error().to_string();
    }

    std::vector<std::string> plain_search(const std::string& match, std::int64_t limit) {
        return plain_search(conn(), match, limit);
    }

    std::vector<std::string> search(const std::string& match, std::int64_t limit) { return search(conn(), match, limit); }

    static std::vector<std::string> plain_search(Connection& on, const std::string& match, std::int64_t limit) {
        auto stmt = ok(Statement::prepare(
            on,
            "SELECT \"entry\".\"id\" FROM \"entry\" JOIN \"entry_ft\" ON \"entry_ft\".\"rowid\" = \"entry\".\"rowid\""
            " WHERE \"entry_ft\" MATCH ?1 ORDER BY bm25(\"entry_ft\") ASC, \"entry\".\"id\" ASC LIMIT ?2"));
        EXPECT_TRUE(stmt.bind(1, match));
        EXPECT_TRUE(stmt.bind(2, limit));
        std::vector<std::string> out;
        while (ok(stmt.step())) out.push_back(ok(stmt.row().text(0)));
        return out;
    }

    static std::vector<std::string> search(Connection& on, const std::string& match, std::int64_t limit) {
        std::vector<std::string> out;
        for (const auto& e : ok(repository::search(on, match, limit))) out.push_back(e.id.text());
        return out;
    }
};

TEST_F(QueryIdentity, search_pages_are_those_of_ordering_every_match) {
    // A stray index row with no entry behind it must not take a place.
    exec("INSERT INTO \"entry_ft\"(\"rowid\", \"text\") VALUES (999999, 'milk milk milk')");
    std::vector<std::string> expressions = {"\"milk\"*", "\"mil\"*", "\"garden\"* OR \"call\"*", "\"zzz\"*"};
    for (const char* typed : {"gard", "calm draft", "猫", "东", "ana milk"}) {
        expressions.push_back(*ok(query::match_expression_in(conn(), typed, false)));
    }
    for (const auto& match : expressions) {
        for (std::int64_t limit : {1, 2, 7, 50, 100, 1499, 5000, 0, -1}) {
            EXPECT_EQ(search(match, limit), plain_search(match, limit)) << match << " limit " << limit;
        }
    }
}

// A search inside an open write transaction nests its snapshot there and
// sees the transaction's own rows, as the plain statement does.
TEST_F(QueryIdentity, search_inside_a_write_transaction_answers_as_the_plain_statement) {
    auto done = write(conn(), [&](Connection& c) -> StorageResult<void> {
        QV_TRY_VOID(repository::upsert(c, note(5000, "milk milk garden", 1)));
        EXPECT_EQ(search(c, "\"milk\"*", 7), plain_search(c, "\"milk\"*", 7));
        EXPECT_FALSE(c.is_autocommit());
        return {};
    });
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(search("\"milk\"*", 7), plain_search("\"milk\"*", 7));
}

// Every page of a walk, through the page call and through its plain
// statement, by creation and by update, at a dense and a sparse share of
// past-due rows and with page sizes that end walks mid-window.
TEST(PageIdentity, past_reminder_pages_are_those_of_the_plain_statement) {
    using filter::EntryFilter;
    for (const unsigned past_share : {2u, 97u}) {
        auto conn = ok_or_fail(Connection::open_in_memory());
        ASSERT_TRUE(setup::prepare(conn, setup::Role::Writer, categories::register_collation));
        std::mt19937 rng(past_share);
        auto done = write(conn, [&](Connection& c) -> StorageResult<void> {
            for (int n = 1; n <= 1200; ++n) {
                // Creation times collide often, so ids break many ties.
                auto e = note(n, "r", static_cast<std::int64_t>(rng() % 300) * 1000);
                e.updatedAt = at_ms(static_cast<std::int64_t>(rng() % 300) * 1000);
                e.kind = static_cast<domain::EntryKind>(rng() % 3);
                e.done = rng() % 4 == 0;
                if (rng() % 5 != 0) e.dueDate = at_ms(rng() % 100 < past_share ? -1000 : 1000);
                QV_TRY_VOID(repository::upsert(c, e));
            }
            return {};
        });
        ASSERT_TRUE(done) << done.error().to_string();
        const EntryFilter past = EntryFilter::RemindersPast{};
        for (const bool by_update : {false, true}) {
            for (const std::int64_t size : {1, 7, 50}) {
                std::optional<filter::PageCursor> cursor;
                std::size_t pages = 0;
                for (;;) {
                    const auto got = filter::page(conn, past, cursor, size, by_update, at_ms(0));
                    ASSERT_TRUE(got) << got.error().to_string();
                    const filter::Predicate plain = filter::page_statement(past, cursor, size, by_update, at_ms(0));
                    auto stmt = ok_or_fail(Statement::prepare(conn, plain.sql));
                    ASSERT_TRUE(stmt.bind_all(plain.values));
                    const auto want = ok_or_fail(collect<repository::Entry>(stmt, repository::row_to_entry));
                    std::vector<std::string> got_ids, want_ids;
                    for (const auto& e : *got) got_ids.push_back(e.id.text());
                    for (const auto& e : want) want_ids.push_back(e.id.text());
                    ASSERT_EQ(got_ids, want_ids) << "share " << past_share << " size " << size << " page " << pages;
                    if (got->empty()) break;
                    cursor = filter::PageCursor::after(got->back());
                    ++pages;
                }
                EXPECT_GT(pages, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace quorvane_storage::testing
