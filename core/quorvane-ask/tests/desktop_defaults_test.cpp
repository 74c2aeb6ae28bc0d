// The desktop's tuning values on a question's settings.
#include "quorvane_ask/desktop_defaults.hpp"

#include <gtest/gtest.h>

namespace quorvane_ask {
namespace {

TEST(DesktopDefaults, SetsEveryValueOfTheDesktop) {
    const AskSettings s = desktop_defaults();
    // The nine counts share one array of std::uint64_t so that one loop can check them. Place i
    // here must match place i in the expected list, so a new setting goes at the same place in
    // both. A failure prints only the index: 5 stands for recap_limit, expected 90.
    const std::uint64_t counts[] = {s.pool_size,  s.confident_cap,    s.widen_target,
                                    s.list_cap,   s.page_size,        s.recap_limit,
                                    s.short_page, s.first_band_limit, s.second_band_limit};
    const std::uint64_t expected[] = {40, 8, 20, 40, 60, 90, 12, 6, 20};
    // The bound comes from counts alone, so an expected list with fewer entries would be read past
    // its end.
    for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(counts[i], expected[i]) << i;
    EXPECT_DOUBLE_EQ(s.fts_weight, 0.5);
    EXPECT_DOUBLE_EQ(s.rrf_k, 60.0);
    const float weights[] = {s.band_margin,    s.vector_margin,      s.script_bonus,
                             s.recency_weight, s.recency_sigma_days, s.mmr_lambda};
    const float expected_weights[] = {4.0f, 0.1f, 0.002f, 0.3f, 90.0f, 0.6f};
    // EXPECT_FLOAT_EQ allows a few units in the last place, which suits values such as 0.1f that
    // binary cannot hold exactly.
    for (std::size_t i = 0; i < std::size(weights); ++i)
        EXPECT_FLOAT_EQ(weights[i], expected_weights[i]) << i;
    EXPECT_TRUE(s.evidence_prompt);
    EXPECT_FALSE(s.clarify_conflicts);
    EXPECT_FALSE(s.by_updated);
    EXPECT_EQ(s.week_start, std::chrono::Monday);
}

// The command decides lists and the host fills the question's own fields:
// the defaults leave them empty rather than guess.
TEST(DesktopDefaults, LeavesTheQuestionsOwnFieldsToTheHost) {
    const AskSettings s = desktop_defaults();
    EXPECT_FALSE(s.list_answers);
    EXPECT_EQ(s.lease, nullptr);
    EXPECT_EQ(s.embedder, nullptr);
    EXPECT_EQ(s.reranker, nullptr);
    EXPECT_EQ(s.model, nullptr);
    EXPECT_FALSE(s.has_model);
    EXPECT_FALSE(s.language_hint.has_value());
    EXPECT_TRUE(s.categories.empty());
    EXPECT_TRUE(s.vocabulary.empty());
}

}  // namespace
}  // namespace quorvane_ask
