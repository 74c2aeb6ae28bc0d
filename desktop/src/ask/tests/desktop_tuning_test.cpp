// The desktop's tuning values on a question's settings.
#include "ask/desktop_tuning.hpp"

#include <gtest/gtest.h>

namespace quorvane::ask {
namespace {

TEST(DesktopTuning, SetsEveryValueOfTheDesktop) {
    quorvane_ask::AskSettings s;
    // These three start at values opposite to the ones expected below, so the checks prove that
    // the call overwrites them and does not just leave defaults alone.
    s.clarify_conflicts = true;
    s.by_updated = true;
    s.week_start = std::chrono::Sunday;
    set_desktop_tuning(s, true);
    const std::uint64_t counts[] = {s.pool_size,  s.confident_cap,    s.widen_target,
                                    s.list_cap,   s.page_size,        s.recap_limit,
                                    s.short_page, s.first_band_limit, s.second_band_limit};
    const std::uint64_t expected[] = {40, 8, 20, 40, 60, 90, 12, 6, 20};
    // The index printed on a failure is the position in both arrays: 4, for example, is page_size
    // against 60. A value added to one array needs its partner at the same place in the other.
    for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(counts[i], expected[i]) << i;
    EXPECT_DOUBLE_EQ(s.fts_weight, 0.5);
    EXPECT_DOUBLE_EQ(s.rrf_k, 60.0);
    const float weights[] = {s.band_margin,    s.vector_margin,      s.script_bonus,
                             s.recency_weight, s.recency_sigma_days, s.mmr_lambda};
    const float expected_weights[] = {4.0f, 0.1f, 0.002f, 0.3f, 90.0f, 0.6f};
    for (std::size_t i = 0; i < std::size(weights); ++i)
        EXPECT_FLOAT_EQ(weights[i], expected_weights[i]) << i;
    EXPECT_TRUE(s.list_answers);
    EXPECT_TRUE(s.evidence_prompt);
    EXPECT_FALSE(s.clarify_conflicts);
    EXPECT_FALSE(s.by_updated);
    EXPECT_EQ(s.week_start, std::chrono::Monday);
    // The same settings go in again, now with list_answers true from the first call, so false here
    // shows that the flag is written both ways and not only switched on.
    set_desktop_tuning(s, false);
    EXPECT_FALSE(s.list_answers);
}

}  // namespace
}  // namespace quorvane::ask
