// Pool ranking on the generated cross-encoder models: every passage scored
// in one call whatever the pool size, and a call that yields a non-finite
// score giving no ranking rather than a sort over NaN.
#include <gtest/gtest.h>

#include <quorvane_ml/cross_encoder.hpp>

#include "ml_test_support.hpp"
#include "notebook_doubles.hpp"
#include "quorvane_ask/rerank/pool.hpp"

namespace quorvane_ask::pipeline {
namespace {

using namespace quorvane_ask::testing;

quorvane_ml::MmarcoReranker open(const char* model) {
    auto r = quorvane_ml::MmarcoReranker::open(quorvane_ml::testing::fixture(model),
                                               quorvane_ml::testing::xlmr_tokenizer_json("ggml-vocab-nomic-bert-moe.gguf"));
    EXPECT_TRUE(r) << r.error().display();
    return std::move(*r);
}

AskSettings settings() {
    AskSettings s;
    s.confident_cap = 8;
    s.band_margin = 4.0f;
    s.script_bonus = 0.002f;
    return s;
}

const std::array<float, 7> e5{0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
const auto english = [](std::string_view) { return AskLanguage::En; };

std::vector<Entry> pool_of(std::size_t n, const std::string& text) {
    std::vector<Entry> pool;
    for (std::size_t i = 0; i < n; ++i) pool.push_back(note(static_cast<int>(i), text + " " + std::to_string(i)));
    return pool;
}

TEST(PoolOnModels, ScoresEveryCandidate) {
    const auto reranker = open("rerank_one.onnx");
    for (std::size_t n : {1u, 40u, 80u}) {
        const auto pool = pool_of(n, "the car is parked on level three of the garage near the lift");
        const auto out = rank_pool(pool, "where did I park the car", e5, reranker, settings(), std::nullopt, nullptr,
                                   nullptr, false, english);
        ASSERT_TRUE(out) << n;
        EXPECT_EQ(out->scores.size(), n);
        EXPECT_EQ(out->ordered.size(), std::min<std::size_t>(n, 8));
    }
}

TEST(PoolOnModels, ANonFiniteScoreGivesNoRanking) {
    const auto reranker = open("rerank_nan.onnx");
    auto pool = pool_of(5, "the car is parked on level three of the garage near the lift");
    EXPECT_TRUE(rank_pool(pool, "where did I park the car", e5, reranker, settings(), std::nullopt, nullptr, nullptr,
                          false, english));
    pool[2].text = "a";  // too few real tokens: the model's score is not finite
    EXPECT_FALSE(rank_pool(pool, "where did I park the car", e5, reranker, settings(), std::nullopt, nullptr, nullptr,
                           false, english));
}

}  // namespace
}  // namespace quorvane_ask::pipeline
