// The faster statement forms answer exactly what the plain forms answer: the
// same ids in the same order, over a generated notebook with many rank ties.
#include <random>

#include "notebook_fixture.hpp"
#include "quorvane_storage/query.hpp"
#include "quorvane_storage/write.hpp"

namespace quorvane_storage::testing {
namespace {

constexpr std::array<std::string_view, 12> kWords = {"milk",  "mile",   "garden", "gardener", "call", "calm",
                                                     "draft", "drafts", "ana",    "猫",       "猫咪", "东京"};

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
        auto stmt = ok(Statement::prepare(
            conn(),
            "SELECT \"entry\".\"id\" FROM \"entry\" JOIN \"entry_ft\" ON \"entry_ft\".\"rowid\" = \"entry\".\"rowid\""
            " WHERE \"entry_ft\" MATCH ?1 ORDER BY bm25(\"entry_ft\") ASC, \"entry\".\"id\" ASC LIMIT ?2"));
        EXPECT_TRUE(stmt.bind(1, match));
        EXPECT_TRUE(stmt.bind(2, limit));
        std::vector<std::string> out;
        while (ok(stmt.step())) out.push_back(ok(stmt.row().text(0)));
        return out;
    }

    std::vector<std::string> search(const std::string& match, std::int64_t limit) {
        std::vector<std::string> out;
        for (const auto& e : ok(repository::search(conn(), match, limit))) out.push_back(e.id.text());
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

}  // namespace
}  // namespace quorvane_storage::testing
