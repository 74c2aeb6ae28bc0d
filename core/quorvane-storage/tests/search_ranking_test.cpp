// The search's own ranking answers what FTS5's bm25() answers: the same
// scores to the last bit and the same pages, over a generated notebook of
// words sharing their first letters, repeated words, rows of every length,
// copied texts (ties) and CJK runs, also after the notebook changes.
#include <map>
#include <optional>
#include <random>

#include "notebook_fixture.hpp"
#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/query.hpp"
#include "quorvane_storage/write.hpp"
#include "rank_pass.hpp"
#include "test_db.hpp"

namespace quorvane_storage::testing {
namespace {

constexpr std::array<std::string_view, 14> kRankWords = {"milk",  "mild",   "mile",    "million", "mint",
                                                         "garden", "gardener", "gate",  "call",    "calm",
                                                         "ana",   "猫咪",    "东京",    "猫"};

class SearchRanking : public Notebook {
protected:
    void SetUp() override {
        Notebook::SetUp();
        std::mt19937 rng(89);
        std::vector<std::string> copied;
        auto done = write(conn(), [&](Connection& c) -> StorageResult<void> {
            for (int n = 1; n <= 2500; ++n) {
                std::string text;
                if (!copied.empty() && rng() % 4 == 0) {
                    text = copied[rng() % copied.size()];  // the same text scores the same
                } else {
                    const int words = 1 + static_cast<int>(rng() % 24);
                    for (int w = 0; w < words; ++w) {
                        if (w) text += rng() % 7 == 0 ? "、" : " ";
                        // Early words are common, so a few rows repeat them.
                        text += kRankWords[rng() % (rng() % 3 == 0 ? kRankWords.size() : 5)];
                    }
                    if (copied.size() < 40) copied.push_back(text);
                }
                QV_TRY_VOID(repository::upsert(c, note(n, text, static_cast<std::int64_t>(rng() % 100000))));
            }
            return {};
        });
        ASSERT_TRUE(done) << done.error().to_string();
    }

    static std::vector<std::string> plain_ids(Connection& on, const std::string& match, std::int64_t limit) {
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

    static std::vector<std::string> ids(Connection& on, const std::string& match, std::int64_t limit) {
        std::vector<std::string> out;
        for (const auto& e : ok(repository::search(on, match, limit))) out.push_back(e.id.text());
        return out;
    }

    // Every expression of the table, its pages at several sizes against the
    // plain statement's.
    void expect_plain_pages(Connection& on, const std::vector<std::string>& expressions) {
        for (const auto& match : expressions) {
            for (std::int64_t limit : {1, 3, 10, 100, -1}) {
                ASSERT_EQ(ids(on, match, limit), plain_ids(on, match, limit)) << match << " limit " << limit;
            }
        }
    }

    std::vector<std::string> expressions() {
        // Broad and narrow prefixes, exact words, phrases of several tokens,
        // OR, NOT, NEAR, a column filter and an initial-token query (the last
        // three beyond the phrases the ranking reads as written).
        std::vector<std::string> out = {
            "\"m\"*", "\"mi\"*", "\"mil\"*", "\"milk\"", "\"gar\"* OR \"ca\"*", "\"milk\"* NOT \"mild\"",
            "\"milk mild\"", "\"mi\"* AND \"mi\"*", "(\"mil\"* OR \"mi\"*) AND \"gate\"", "NEAR(\"milk\" \"calm\", 2)",
            "text : \"mint\"", "^\"ana\"", "milk", "gar*", "\"东京\"", "\"猫\"*", "\"zzz\"*",
        };
        for (const char* typed : {"mi", "gardener", "milk calm", "猫", "东", "猫咪 mint"}) {
            out.push_back(*ok(query::match_expression_in(conn(), typed, false)));
        }
        return out;
    }
};

TEST_F(SearchRanking, scores_are_those_of_bm25_to_the_last_bit) {
    for (const auto& match : expressions()) {
        auto stmt = ok(Statement::prepare(
            conn(), "SELECT \"rowid\", bm25(\"entry_ft\") FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?1"));
        ASSERT_TRUE(stmt.bind(1, match));
        std::map<std::int64_t, double> want;
        while (ok(stmt.step())) want[ok(stmt.row().integer(0))] = ok(stmt.row().real(1));
        std::map<std::int64_t, double> got;
        for (const auto& r : ok(ranking::best_matches(conn(), match, -1))) got[r.rowid] = r.score;
        EXPECT_EQ(got, want) << match;
    }
}

TEST_F(SearchRanking, pages_are_those_of_the_plain_statement) {
    expect_plain_pages(conn(), expressions());
}

// Phrase counts are kept between searches; a commit, a write transaction's
// own rows and its rollback each change what they must be.
TEST_F(SearchRanking, kept_phrase_counts_follow_the_notebook) {
    const std::vector<std::string> table = {"\"mil\"* AND \"ca\"*", "\"ca\"* OR \"gate\"", "\"gate\" AND \"mil\"*"};
    expect_plain_pages(conn(), table);
    ok(write(conn(), [&](Connection& c) -> StorageResult<void> {
        for (int n = 0; n < 300; ++n) QV_TRY_VOID(repository::upsert(c, note(10000 + n, "calm gate", n)));
        return {};
    }));
    expect_plain_pages(conn(), table);
    exec("BEGIN");
    exec("DELETE FROM \"entry\" WHERE \"text\" LIKE '%gate%'");
    expect_plain_pages(conn(), table);
    exec("ROLLBACK");
    expect_plain_pages(conn(), table);
}

// Row lengths read by one search are kept for the next on the same
// connection. Texts rewritten under the same rowids, longer and shorter, by
// another connection or by the reader's own open write, must not be scored
// by the lengths they had.
TEST(SearchRankingKept, kept_row_lengths_follow_rewritten_rows) {
    TempDir dir;
    Connection writer = open_prepared(dir.file("quorvane.db"));
    auto opened = Connection::open(dir.file("quorvane.db"), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    ASSERT_TRUE(opened) << opened.error().to_string();
    Connection reader = std::move(*opened);
    ASSERT_TRUE(setup::configure(reader));
    auto rewrite = [&](Connection& c, int round) {
        ASSERT_TRUE(write(c, [&](Connection& w) -> StorageResult<void> {
            for (int n = 1; n <= 400; ++n) {
                // The rank of a row moves with its length from round to round.
                const int words = 1 + (n * 7 + round * 13) % 30;
                std::string text = n % 3 == 0 ? "gate" : "mint";
                for (int k = 1; k < words; ++k) text += k % 5 == 0 ? " gate" : " calm";
                QV_TRY_VOID(repository::upsert(w, note(n, text, n)));
            }
            return {};
        }));
    };
    auto plain = [](Connection& on, const std::string& match, std::int64_t limit) {
        auto stmt = Statement::prepare(
            on,
            "SELECT \"entry\".\"id\" FROM \"entry\" JOIN \"entry_ft\" ON \"entry_ft\".\"rowid\" = \"entry\".\"rowid\""
            " WHERE \"entry_ft\" MATCH ?1 ORDER BY bm25(\"entry_ft\") ASC, \"entry\".\"id\" ASC LIMIT ?2");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE(stmt->bind(1, match));
        EXPECT_TRUE(stmt->bind(2, limit));
        std::vector<std::string> out;
        while (stmt->step().value_or(false)) out.push_back(stmt->row().text(0).value());
        return out;
    };
    auto expect_plain = [&](Connection& on, const char* when) {
        for (const std::string match : {"\"gate\"", "\"mint\" OR \"gate\"", "\"ca\"*", "\"calm\" AND \"gate\""}) {
            for (std::int64_t limit : {1, 10, 50}) {
                auto found = repository::search(on, match, limit);
                ASSERT_TRUE(found) << found.error().to_string();
                std::vector<std::string> got;
                for (const auto& e : *found) got.push_back(e.id.text());
                EXPECT_EQ(got, plain(on, match, limit)) << when << ": " << match << " limit " << limit;
            }
        }
    };
    rewrite(writer, 0);
    expect_plain(reader, "first search");
    expect_plain(reader, "lengths kept");
    rewrite(writer, 1);
    expect_plain(reader, "after another connection rewrote the rows");
    expect_plain(writer, "the writer's own search");
    ASSERT_TRUE(writer.execute_batch("BEGIN"));
    ASSERT_TRUE(writer.execute_batch("UPDATE \"entry\" SET \"text\" = \"text\" || ' calm calm calm' WHERE \"rowid\" % 2 = 0"));
    expect_plain(writer, "inside a write transaction");
    ASSERT_TRUE(writer.execute_batch("ROLLBACK"));
    expect_plain(writer, "after the rollback");
    expect_plain(reader, "the reader after the rollback");
}

TEST(PhrasesOf, reads_the_phrases_of_plain_expressions_only) {
    using V = std::vector<std::string>;
    const std::vector<std::pair<std::string, std::optional<V>>> cases = {
        {"\"milk\"*", V{"\"milk\"*"}},
        {" (\"a\"\"b\" OR c*) AND NOT_x NOT \"d\" ", V{"\"a\"\"b\"", "c*", "NOT_x", "\"d\""}},
        {"\"东京\" 猫*", V{"\"东京\"", "猫*"}},
        {"", V{}},
        {"\"unclosed", std::nullopt},
        {"text : milk", std::nullopt},
        {"^milk", std::nullopt},
        {"NEAR(a b)", std::nullopt},
        {"a + b", std::nullopt},
        {"- milk", std::nullopt},
        {"\"a\" *", std::nullopt},
    };
    for (const auto& [match, want] : cases) EXPECT_EQ(ranking::phrases_of(match), want) << match;
}

}  // namespace
}  // namespace quorvane_storage::testing
