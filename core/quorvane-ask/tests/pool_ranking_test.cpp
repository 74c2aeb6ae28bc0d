/*
 * Checks how a pool of notes and their reranker scores become an ordered answer list, with word
 * overlap and letter trigrams standing in for the two models. Most pool tests go through the rank
 * helper into rank_pool, which asks the reranker for scores; the rescue test enters at run_on_pool
 * with scores written by hand. Scores and documents run parallel to the pool, so their order must
 * match it. The clock is fixed, because both recency and due dates are measured from it. Document
 * text, widening and the MMR selection are tested by direct calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "notebook_doubles.hpp"
#include "planner/question_classes.hpp"
#include "quorvane_ask/rerank/context.hpp"
#include "quorvane_ask/rerank/pool.hpp"
#include "quorvane_ask/rerank/widening.hpp"
#include "ranking_doubles.hpp"
#include "rerank/mmr.hpp"

namespace quorvane_ask::pipeline {
namespace {

using namespace quorvane_ask::testing;
using namespace std::chrono;

// The same seven numbers as TrigramEmbedder::calibration returns, so these tests rank under the
// calibration that the embedder double reports.
const std::array<float, 7> e5{0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
// Noon UTC on 2 March 2026, which is 13:00 in Berlin, the zone used in the settings.
const auto noon = sys_days{2026y / 3 / 2} + 12h;

// A recency weight of 0 switches the boost off, which lets a test compare raw scores exactly.
AskSettings settings(float recency = 0.3f) {
    AskSettings s;
    s.now = ZonedNow{noon, "Europe/Berlin"};
    s.confident_cap = 8;
    s.band_margin = 4.0f;
    s.script_bonus = 0.002f;
    s.recency_weight = recency;
    s.recency_sigma_days = 90.0f;
    return s;
}

Entry dated(int n, std::string text, sys_time<microseconds> created) {
    auto e = note(n, std::move(text), {});
    e.createdAt = e.updatedAt = created;
    // Reads e.text because the parameter has been moved from by now. The vector is not refreshed
    // if a test changes the text later.
    e.embedding = trigram_vector(e.text);
    e.embeddingModelVersion = "v";
    return e;
}

const auto english = [](std::string_view) { return AskLanguage::En; };

std::optional<Outcome> rank(const std::vector<Entry>& pool, std::string_view question, const OverlapReranker& reranker,
                            const AskSettings& s) {
    return rank_pool(pool, question, e5, reranker, s, std::nullopt, nullptr, nullptr, false, english);
}

// With a raw score of 1 the boosted score is 1 + 0.3 * exp(-(age / 90)^2 / 2): 1.3 for a note made
// now and about 1.182 at 90 days. A note dated tomorrow counts as age 0 and gets exactly 1.3, no
// more and no less.
TEST(Pool, RecencyBoost) {
    const std::vector<Entry> pool{dated(1, "garden", noon), dated(2, "garden", noon - days{90}),
                                  dated(3, "garden", noon + days{1})};
    OverlapReranker reranker;
    reranker.every = 1.0f;
    const auto flat = rank(pool, "garden", reranker, settings(0.0f));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->scores, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    const auto boosted = rank(pool, "garden", reranker, settings());
    ASSERT_TRUE(boosted);
    EXPECT_FLOAT_EQ(boosted->scores[0], 1.3f);
    EXPECT_NEAR(boosted->scores[1], 1.0f + 0.3f * std::exp(-0.5f), 1e-6);
    EXPECT_FLOAT_EQ(boosted->scores[2], 1.3f);
    // Boosting changes the scores but leaves the pool in its given order, so a score's index still
    // finds its note.
    EXPECT_EQ(boosted->pool, pool);
}

TEST(Pool, Documents) {
    const auto home = *quorvane_storage::domain::Uuid::parse("10000000-0000-0000-0000-000000000000");
    const std::map<std::string, std::string> names{{home.text(), "Home"}};
    const std::map<std::string, std::string> abouts{{home.text(), "Flat and\nbills"}};
    const ZonedNow now{noon, "Europe/Berlin"};
    auto rent = note(1, "Pay rent");
    rent.categoryID = home;
    rent.dueDate = noon + days{1};
    // Category and due date share one bracket before the text, and the line break in the
    // description becomes a space so that the document stays on one line.
    EXPECT_EQ(rerank::context::document(rent, names, abouts, now), "(Home: Flat and bills; due tomorrow) Pay rent");
    auto bare = note(2, "Pay rent");
    EXPECT_EQ(rerank::context::document(bare, names, abouts, now), "Pay rent");
    bare.dueDate = noon + days{2};
    EXPECT_EQ(rerank::context::document(bare, names, abouts, now), "(due in 2 days) Pay rent");
    bare.dueDate = noon - days{3};
    EXPECT_EQ(rerank::context::document(bare, {}, {}, now), "(was due 3 days ago) Pay rent");
    // Local days, not 24-hour spans: 23:30 Berlin today is still today.
    bare.dueDate = sys_days{2026y / 3 / 2} + 22h + 30min;
    EXPECT_EQ(rerank::context::document(bare, {}, {}, now), "(due today) Pay rent");
}

TEST(Pool, NearDuplicatesGroupOnlyForFactLookupsOutsideReembedding) {
    const std::string fact = "what's the wifi password";
    // These two checks guard the test's premise: if the class of either question changed, the
    // comparisons below would no longer show what they are meant to show.
    ASSERT_TRUE(planner::v2::fact_lookup_of(fact, fact));
    const std::string broad = "recall my wifi password notes";
    ASSERT_FALSE(planner::v2::fact_lookup_of(broad, broad));
    const std::vector<Entry> pool{dated(1, "wifi password is blue-fish-42", noon - days{2}),
                                  dated(2, "wifi password is blue-fish-42", noon),
                                  dated(3, "garden fence", noon)};
    OverlapReranker reranker;
    const auto grouped = rank(pool, fact, reranker, settings());
    ASSERT_TRUE(grouped);
    ASSERT_GE(grouped->ordered.size(), 2u);
    EXPECT_EQ(grouped->ordered[0].id, id_of(2));  // the newer copy leads
    // The older copy is kept as history of the leading note instead of taking a place of its own
    // in the list.
    EXPECT_EQ(grouped->histories[0].size(), 1u);

    // True when no entry of the ordered list carries older copies, that is, when nothing was
    // grouped.
    auto quiet = [](const std::optional<Outcome>& out) {
        for (const auto& h : out->histories)
            if (!h.empty()) return false;
        return true;
    };
    EXPECT_TRUE(quiet(rank(pool, broad, reranker, settings())));
    // The same fact question that grouped above must not group while notes are being re-embedded.
    auto reembedding = settings();
    reembedding.reembedding = true;
    EXPECT_TRUE(quiet(rank(pool, fact, reranker, reembedding)));
}

TEST(Pool, RescueWhenTheBandSharesNoWord) {
    // The cross-encoder likes notes 1 and 2, which share no word with the
    // question; note 3 holds every distinctive word and becomes the band.
    std::vector<Entry> pool;
    for (int i = 0; i < 10; ++i) pool.push_back(dated(i, "unrelated thought " + std::to_string(i), noon));
    // Only the text changes; the embedding is still the one made from "unrelated thought 3".
    pool[3].text = "passport renewal at city office";
    const std::vector<std::string> documents = [&] {
        std::vector<std::string> d;
        for (const auto& e : pool) d.push_back(e.text);
        return d;
    }();
    // Notes 1 and 2 alone score above the -2.5 passed to run_on_pool, so they form the first band,
    // while note 3 sits at -9 with the others and can lead the result only by being rescued.
    std::vector<float> scores(10, -9.0f);
    scores[1] = 5.0f;
    scores[2] = 4.5f;
    PoolQuestion q{"passport renewal", std::nullopt, nullptr, false, [](std::string_view) { return AskLanguage::En; }};
    // A language hook that tells the band apart keeps it from being dropped
    // for lacking an anchor, so the rescue of the band check runs.
    q.language_of = [](std::string_view t) { return t.starts_with("unrelated") ? AskLanguage::De : AskLanguage::En; };
    const auto out = run_on_pool(pool, documents, scores, settings(0.0f), q, -2.5f);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->band_lacked_anchor);
    EXPECT_EQ(out->band, 1u);
    ASSERT_EQ(out->rescued.size(), 1u);
    EXPECT_EQ(out->ordered.front().id, id_of(3));
    // Eight is the confident_cap from settings; the rescued note must fit within it.
    EXPECT_LE(out->ordered.size(), 8u);

    q.language_of = english;  // now the band lacks an anchor: dropped, then rescued
    const auto dropped = run_on_pool(pool, documents, scores, settings(0.0f), q, -2.5f);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->band_lacked_anchor);
    EXPECT_EQ(dropped->band, 1u);  // note 3 is within the selection of eight
    EXPECT_EQ(dropped->ordered.front().id, id_of(3));
}

TEST(Pool, FailingOrNanReranker) {
    const std::vector<Entry> pool{dated(1, "a b", noon), dated(2, "c d", noon), dated(3, "e f", noon)};
    OverlapReranker reranker;
    reranker.failing = true;
    EXPECT_FALSE(rank(pool, "a", reranker, settings()));
    // An empty pool gives no outcome even though this reranker works.
    EXPECT_FALSE(rank({}, "a", OverlapReranker{}, settings()));
    reranker.failing = false;
    // NaN compares false with any threshold, so no note can enter the band. The outcome still
    // exists and keeps all three notes, unlike the failing reranker above, which gives no outcome.
    reranker.every = std::nanf("");
    const auto out = rank(pool, "a", reranker, settings());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->band, 0u);
    EXPECT_EQ(out->ordered.size(), 3u);
}

TEST(Widening, ExtendsToTargetWithTheBestUnseen) {
    std::vector<Entry> pool;
    std::vector<float> scores;
    for (int i = 0; i < 40; ++i) {
        pool.push_back(note(i, "n"));
        // Scores run from 0 to 19 twice. Notes 32 to 39 hold 12 to 19 and are already ranked, so
        // their ties, notes 19 down to 12, are the best unseen ones and fill places 8 to 15.
        scores.push_back(static_cast<float>(i % 20));  // ids i and i+20 tie
    }
    const std::vector<Entry> ranked(pool.begin() + 32, pool.end());  // the 8 best
    const auto widened = widening::extend(ranked, pool, scores, 20);
    ASSERT_EQ(widened.size(), 20u);
    EXPECT_EQ(widened[8].id, id_of(19));   // the best unseen, score 19
    EXPECT_EQ(widened[15].id, id_of(12));
    EXPECT_EQ(widened[16].id, id_of(31));  // score 11 twice: the greater id first
    EXPECT_EQ(widened[17].id, id_of(11));
    std::vector<Entry> long_list(pool.begin(), pool.begin() + 25);
    // The target is a minimum to fill up to, not a cap: 25 ranked notes stay 25.
    EXPECT_EQ(widening::extend(long_list, pool, scores, 20).size(), 25u);
    // A pool holding one entry twice contributes it once.
    EXPECT_EQ(widening::extend({}, {pool[0], pool[0]}, {1.0f, 2.0f}, 5).size(), 1u);
}

TEST(Mmr, RelevanceAgainstRedundancy) {
    const auto rel = [](std::size_t c) { return c == 1 ? 1.0f : 0.9f; };
    // Full similarity between 2 and 9 and none for other pairs, so 9 in the fifth argument makes
    // candidate 2 redundant.
    const auto sim = [](std::size_t a, std::size_t b) { return (a == 2 || b == 2) && (a == 9 || b == 9) ? 1.0f : 0.0f; };
    // At weight 0.6, candidate 1 is worth 0.6 * 1.0 = 0.6, and candidate 2 is worth 0.6 * 0.9 -
    // 0.4 * 1.0 = 0.14, so 1 comes first although 2 was given first.
    EXPECT_EQ(rerank::mmr::select({2, 1}, rel, sim, 2, {9}, 0.6f), (std::vector<std::size_t>{1, 2}));
    // With weight 1 and nothing to compare against, the given order stands, even though candidate
    // 1 is more relevant. Passing 9 in the next line is enough to bring the ordering by relevance
    // back.
    EXPECT_EQ(rerank::mmr::select({2, 1}, rel, sim, 5, {}, 1.0f), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(rerank::mmr::select({2, 1}, rel, sim, 5, {9}, 1.0f), (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(rerank::mmr::select({2, 1}, rel, sim, 0, {}, 0.6f).empty());
    // A NaN similarity must not lose candidates or stop the selection early: all three come back,
    // and a limit of 9 is simply not reached.
    const auto nan_sim = [](std::size_t, std::size_t) { return std::nanf(""); };
    EXPECT_EQ(rerank::mmr::select({2, 1, 3}, rel, nan_sim, 9, {9}, 0.6f).size(), 3u);
}

}  // namespace
}  // namespace quorvane_ask::pipeline
