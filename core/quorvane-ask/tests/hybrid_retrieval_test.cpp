#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "notebook_doubles.hpp"
#include "quorvane_ask/search/engine.hpp"
#include "quorvane_ask/search/vector.hpp"
#include "search/rrf.hpp"
#include "search/stored_vectors.hpp"

namespace quorvane_ask::search {
namespace {

using namespace quorvane_ask::testing;
using engine::FullTextQuery;
using engine::RetrievalOptions;
using engine::SearchEngine;

std::vector<Uuid> ids(const std::vector<Entry>& entries) {
    std::vector<Uuid> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// A unit vector at the given cosine to the query {1, 0}.
std::vector<float> at_cosine(float c) { return {c, std::sqrt(1.0f - c * c)}; }

class FixedRows final : public engine::EmbeddingRows {
public:
    std::vector<vector::Row> held;
    bool failing = false;
    AskResult<std::shared_ptr<const vector::Table>> rows(std::string_view) override {
        if (failing) return quorvane_support::fail(AskError{quorvane_storage::StorageError{quorvane_storage::NoRows{}}});
        return std::make_shared<const vector::Table>(held);
    }
};

const std::vector<float> query_vector{1.0f, 0.0f};

TEST(Fuse, WeightsRanksAndTies) {
    const auto a = id_of(1), b = id_of(2), c = id_of(3);
    // a first in both; b first in vectors alone would beat c first in text alone.
    EXPECT_EQ(rrf::fuse({{a, c}, {a, b}}, {0.5, 1.0}, 60.0), (std::vector<Uuid>{a, b, c}));
    EXPECT_EQ(rrf::fuse({{c}, {b}}, {0.5, 1.0}, 60.0), (std::vector<Uuid>{b, c}));
    // Equal totals: the greater id first, whatever the input order.
    EXPECT_EQ(rrf::fuse({{a}, {c}}, {1.0}, 60.0), (std::vector<Uuid>{c, a}));
    // A NaN weight sorts its ids first instead of breaking the order.
    EXPECT_EQ(rrf::fuse({{a}, {b}}, {std::nan(""), 1.0}, 60.0).front(), a);
}

TEST(Fuse, FirstInBothScoresBothContributions) {
    const auto a = id_of(1), b = id_of(2);
    // a totals 0.5/61 + 1/61: b, first in a third list alone, passes it only
    // with a weight above 1.5.
    for (const auto& [weight, first] : {std::pair{1.4, a}, std::pair{1.6, b}})
        EXPECT_EQ(rrf::fuse({{a}, {a}, {b}}, {0.5, 1.0, weight}, 60.0).front(), first) << weight;
}

TEST(Vector, CosineEdges) {
    EXPECT_FLOAT_EQ(vector::cosine(query_vector, std::vector<float>{1.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_FLOAT_EQ(vector::cosine(query_vector, std::vector<float>{0.0f, 0.0f}), 0.0f);
    EXPECT_FLOAT_EQ(vector::cosine(query_vector, std::vector<float>{3.0f, 0.0f}), 1.0f);
    const std::vector<vector::Row> rows{{id_of(1), {0.0f, 1.0f}}, {id_of(2), {1.0f, 0.0f}},
                                        {id_of(3), {std::nanf(""), 0.0f}}, {id_of(4), {0.0f, 1.0f}}};
    const auto top = vector::top_k_scored(query_vector, rows, 3);
    ASSERT_EQ(top.size(), 3u);
    // A NaN component leaves no positive norm product: it scores 0 like the
    // orthogonal rows, and equal scores go to the greater id first.
    EXPECT_EQ(top[0].first, id_of(2));
    EXPECT_EQ(top[1].first, id_of(4));
    EXPECT_EQ(top[2].first, id_of(3));
    EXPECT_TRUE(vector::score_before({id_of(1), std::nanf("")}, {id_of(2), 1.0f}));
    EXPECT_FALSE(vector::score_before({id_of(1), std::nanf("")}, {id_of(1), std::nanf("")}));
    EXPECT_TRUE(vector::top_k_scored({}, rows, 3).empty());
}

// The table's scan gives every score bit for bit as `cosine` does and the
// same best rows in the same order, for lengths that do and do not match the
// query, zero and NaN rows, ties, and counts around the scan's groups of rows.
TEST(Vector, TableScanIsTheCosineScan) {
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    const std::vector<float> query = [&] {
        std::vector<float> q(37);
        for (float& x : q) x = next();
        return q;
    }();
    for (const int count : {0, 1, 7, 8, 9, 16, 23, 300}) {
        std::vector<vector::Row> rows;
        for (int i = 0; i < count; ++i) {
            std::vector<float> v(i % 11 == 5 ? 36 : 37);
            for (float& x : v) x = next();
            if (i % 13 == 3) std::fill(v.begin(), v.end(), 0.0f);
            if (i % 17 == 4) v[2] = std::nanf("");
            if (i % 19 == 6 && i > 0) v = rows[static_cast<std::size_t>(i - 1)].second;  // a tie
            rows.emplace_back(id_of(1000 - i), std::move(v));
        }
        const vector::Table table(rows);
        const auto each = vector::scores(query, table);
        ASSERT_EQ(each.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float expected = vector::cosine(query, rows[i].second);
            EXPECT_EQ(vector::total_order_key(each[i]), vector::total_order_key(expected)) << count << " row " << i;
        }
        for (const std::size_t k : {std::size_t{1}, std::size_t{8}, std::size_t{200}}) {
            const auto from_rows = vector::top_k_scored(query, rows, k);
            const auto from_table = vector::top_k_scored(query, table, k);
            ASSERT_EQ(from_rows.size(), from_table.size()) << count << " k " << k;
            for (std::size_t i = 0; i < from_rows.size(); ++i) {
                EXPECT_EQ(from_rows[i].first, from_table[i].first) << count << " k " << k << " at " << i;
                EXPECT_EQ(vector::total_order_key(from_rows[i].second), vector::total_order_key(from_table[i].second));
            }
        }
    }
}

// The notebook's vectors are read once per file version inside a read
// transaction; a write gives the next read the new vectors, and outside a
// transaction nothing is kept.
TEST(StoredVectors, KeptWhileTheFileIsUnchanged) {
    auto conn = notebook({note(1, "one", {1.0f, 0.0f}), note(2, "two", {0.0f, 1.0f}), note(3, "three", {1.0f}, "w")});
    ASSERT_TRUE(conn.execute_batch("BEGIN DEFERRED"));
    auto first = stored_vectors(conn, "v");
    auto again = stored_vectors(conn, "v");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ((*first)->size(), 2u);
    auto other = stored_vectors(conn, "w");
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)->size(), 1u);
    ASSERT_TRUE(conn.execute_batch("COMMIT"));

    ASSERT_TRUE(quorvane_storage::repository::upsert(conn, note(4, "four", {0.6f, 0.8f})));
    ASSERT_TRUE(conn.execute_batch("BEGIN DEFERRED"));
    auto after = stored_vectors(conn, "v");
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)->size(), 3u);
    EXPECT_EQ(stored_vectors(conn, "v")->get(), after->get());
    ASSERT_TRUE(conn.execute_batch("COMMIT"));

    auto outside = stored_vectors(conn, "v");
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->get(), stored_vectors(conn, "v")->get());
}

TEST(Cut, RelativeBetweenFloorAndCap) {
    RetrievalOptions o{.relative_cut = true, .relative_margin = 0.1f, .cut_floor = 0.65f, .cut = 0.80f};
    EXPECT_FLOAT_EQ(engine::cut_off(o, 0.90f), 0.80f);
    EXPECT_FLOAT_EQ(engine::cut_off(o, 0.70f), 0.65f);
    EXPECT_FLOAT_EQ(engine::cut_off(o, std::nullopt), 0.80f);
    EXPECT_FLOAT_EQ(engine::cut_off(o, std::nanf("")), 0.80f);  // the NaN operand is ignored
}

class Retrieve : public ::testing::Test {
protected:
    quorvane_storage::Connection conn = notebook({
        note(1, "garden tomatoes planted", at_cosine(0.95f)),
        note(2, "garden fence repair", at_cosine(0.10f)),
        note(3, "tomatoes sauce recipe"),
        note(4, "заметка про помидоры", at_cosine(0.50f)),
        note(5, "another english thought", at_cosine(0.40f)),
        note(6, "garden hose", {1.0f, 0.0f, 0.0f}),
    });
    SearchEngine engine_of(FullTextQuery full = {}) { return SearchEngine{"v", std::move(full), conn, 200, nullptr}; }
};

TEST_F(Retrieve, WithoutVectorIsTheFullTextOrderTruncated) {
    auto engine = engine_of();
    auto all = engine.retrieve_detailed("garden", {}, 10, {});
    ASSERT_TRUE(all) << all.error().to_string();
    EXPECT_TRUE(all->vector_ids.empty());
    EXPECT_EQ(ids(all->entries), all->full_text_ids);
    EXPECT_EQ(all->full_text_ids.size(), 3u);
    auto two = engine.retrieve("garden", {}, 2, {});
    ASSERT_TRUE(two);
    EXPECT_EQ(ids(*two), (std::vector<Uuid>{all->full_text_ids[0], all->full_text_ids[1]}));
    EXPECT_TRUE(engine.retrieve("garden", {}, 0, {})->empty());
}

TEST_F(Retrieve, OtherLengthScoresZeroAndPassesAZeroCut) {
    auto engine = engine_of(FullTextQuery{FullTextQuery::Off{}});
    auto got = engine.retrieve_detailed("x", query_vector, 100, RetrievalOptions{.cut = 0.0f});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->vector_ids, (std::vector<Uuid>{id_of(1), id_of(4), id_of(5), id_of(2), id_of(6)}));
    auto strict = engine.retrieve_detailed("x", query_vector, 100, RetrievalOptions{.cut = 0.3f});
    EXPECT_EQ(strict->vector_ids, (std::vector<Uuid>{id_of(1), id_of(4), id_of(5)}));
}

TEST_F(Retrieve, KeepsAnotherScriptBelowTheCutWithinLimit) {
    auto engine = engine_of(FullTextQuery{FullTextQuery::Off{}});
    RetrievalOptions o{.cut = 0.9f, .keep_other_script = true};
    auto got = engine.retrieve_detailed("english question", query_vector, 10, o);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->vector_ids, (std::vector<Uuid>{id_of(1), id_of(4)}));
    // With a limit of 1 the one below-cut hit examined is the Cyrillic note;
    // a limit of 0 examines none.
    EXPECT_EQ(engine.retrieve_detailed("english question", query_vector, 1, o)->vector_ids,
              (std::vector<Uuid>{id_of(1), id_of(4)}));
    EXPECT_EQ(engine.retrieve_detailed("english question", query_vector, 0, o)->vector_ids,
              (std::vector<Uuid>{id_of(1)}));
    o.cut = 0.45f;  // the first below-cut hit is English: the walk stops before the Cyrillic one
    EXPECT_EQ(engine.retrieve_detailed("english question", query_vector, 1, o)->vector_ids,
              (std::vector<Uuid>{id_of(1), id_of(4)}));
}

TEST_F(Retrieve, FusesAndSkipsAnEntryDeletedMeanwhile) {
    FixedRows rows;
    rows.held = {{id_of(1), at_cosine(0.95f)}, {id_of(9), at_cosine(0.9f)}, {id_of(3), at_cosine(0.5f)}};
    SearchEngine engine{"v", {}, conn, 200, &rows};
    auto got = engine.retrieve_detailed("tomatoes", query_vector, 3, {});
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->vector_ids.size(), 3u);
    // id 9 is fused second but no longer stored: two entries come back.
    EXPECT_EQ(ids(got->entries), (std::vector<Uuid>{id_of(1), id_of(3)}));
}

TEST_F(Retrieve, StorageErrorsAreReturned) {
    auto bad = engine_of(FullTextQuery{FullTextQuery::Expression{"\"unterminated"}});
    auto text = bad.retrieve_detailed("q", {}, 5, {});
    ASSERT_FALSE(text);
    EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(text.error().cause));
    FixedRows rows;
    rows.failing = true;
    SearchEngine engine{"v", {}, conn, 200, &rows};
    auto vec = engine.retrieve_detailed("garden", query_vector, 5, {});
    ASSERT_FALSE(vec);
    EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(vec.error().cause));
}

}  // namespace
}  // namespace quorvane_ask::search
