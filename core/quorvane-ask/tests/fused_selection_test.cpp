#include <gtest/gtest.h>

#include <cmath>

#include "quorvane_ask/rerank/collapse.hpp"
#include "quorvane_ask/rerank/select.hpp"

namespace quorvane_ask::rerank::select {
namespace {

using Positions = std::vector<std::size_t>;

constexpr float margin = 4.0f;
constexpr float floor_ = -2.5f;
constexpr float weight = 0.002f;

std::vector<std::string> english(std::size_t n) { return std::vector<std::string>(n, "an english note"); }

TEST(Select, DegenerateInputs) {
    EXPECT_EQ(select_fused_indices(0, {}, {}, "q", 8, margin, floor_, weight), Selection{});
    const std::vector<float> three{1.0f, 2.0f, 3.0f};
    EXPECT_EQ(select_fused_indices(4, three, english(4), "q", 0, margin, floor_, weight), Selection{});
    EXPECT_EQ(select_fused_indices(4, three, english(4), "q", 8, margin, floor_, weight),
              (Selection{{0, 1, 2, 3}, 0}));
}

TEST(Select, BandWithinMarginAndFloor) {
    const std::vector<float> scores{5.0f, 3.0f, 0.5f, -3.0f};
    const auto got = select_fused_indices(4, scores, english(4), "an english question", 8, margin, floor_, weight);
    EXPECT_EQ(got, (Selection{{0, 1, 2, 3}, 2}));  // threshold 1.0
}

TEST(Select, CapAndEmptyBand) {
    std::vector<float> within(12, 1.0f);
    EXPECT_EQ(select_fused_indices(12, within, english(12), "q", 8, margin, floor_, weight).ordering.size(), 8u);

    // All below the floor: no band, no script bonus (the Cyrillic note would
    // otherwise lose to the English one), equal keys to the better CE rank.
    const std::vector<float> low{-3.0f, -2.9f, -4.0f};
    const std::vector<std::string> texts{"english words", "русские слова", "english too"};
    const auto got = select_fused_indices(3, low, texts, "english question", 8, margin, floor_, weight);
    EXPECT_EQ(got.band, 0u);
    EXPECT_EQ(got.ordering, (Positions{1, 0, 2}));  // 0 and 1 tie: CE rank 1 (position 1) first
}

TEST(Select, EqualKeysWithABandGoToRetrievalRank) {
    const std::vector<float> scores{2.0f, 3.0f};
    EXPECT_EQ(select_fused_indices(2, scores, english(2), "q", 8, margin, floor_, weight).ordering,
              (Positions{0, 1}));
}

TEST(Select, SameScriptBonusOutweighsSevenPlaces) {
    // The CE-best note is in another script at retrieval rank 2; the English
    // note with CE rank 2 passes it from retrieval rank 9, not from rank 10.
    for (const auto& [position, ahead] : {std::pair<std::size_t, bool>{8, true}, {9, false}}) {
        const std::size_t n = 12;
        std::vector<float> scores(n, -10.0f);
        std::vector<std::string> texts(n, "日本語");
        scores[1] = 5.0f;
        texts[1] = "русский";
        scores[position] = 4.9f;
        texts[position] = "english";
        const auto got = select_fused_indices(n, scores, texts, "english question", 8, margin, floor_, weight);
        ASSERT_EQ(got.band, 2u);
        EXPECT_EQ(got.ordering[0], ahead ? position : 1) << position;
    }
}

TEST(Select, ScopedBand) {
    const std::vector<float> scores{5.0f, 4.8f, 4.6f, 4.4f, 4.2f, -1.0f};
    const auto texts = english(6);
    const auto plain = select_fused_indices(6, scores, texts, "q", 3, margin, floor_, weight);
    EXPECT_EQ(select_scoped_fused_indices(6, scores, texts, "q", 3, margin, floor_, weight,
                                          [](std::size_t) { return false; }),
              plain);
    // Position 4 has CE rank 5 and is the only one in scope: it alone is the
    // band, the places after it go to the best others.
    const auto scoped = select_scoped_fused_indices(6, scores, texts, "q", 3, margin, floor_, weight,
                                                    [](std::size_t p) { return p == 4 || p == 5; });
    EXPECT_EQ(scoped, (Selection{{4, 0, 1}, 1}));
}

TEST(Select, NanScoresKeepAStrictOrder) {
    const float nan = std::nanf("");
    const std::vector<float> scores{1.0f, nan, 3.0f, nan, 2.0f};
    EXPECT_EQ(ce_order(scores), (Positions{1, 3, 2, 4, 0}));
    // A NaN first stops the band's run at once.
    EXPECT_EQ(select_fused_indices(5, scores, english(5), "q", 8, margin, floor_, weight).band, 0u);
}

TEST(Collapse, GroupsWithinBlocksNewestLeading) {
    // Positions 0..3: days Monday 1, Wednesday 3; near(0,1), near(0,2),
    // near(1,2); veto (0, 2). Position 3 is outside the band and near 0.
    const std::vector<CollapseKey> keys{{"a", 1}, {"b", 3}, {"c", 2}, {"d", 9}};
    auto near = [](std::size_t a, std::size_t b) { return a != 3 && b != 3 ? true : (a == 0 || b == 0); };
    auto veto = [](std::size_t a, std::size_t b) { return (a == 0 && b == 2) || (a == 2 && b == 0); };
    const Selection selection{{0, 1, 2, 3}, 3};
    const auto got = collapse_near_duplicates_vetoed(selection, keys, near, veto);
    EXPECT_EQ(got.order, (Positions{1, 0, 2, 3}));
    EXPECT_EQ(got.absorbed, (std::vector<Positions>{{0}, {}, {}, {}}));
    EXPECT_EQ(got.band, 3u);

    const Selection one{{5}, 1};
    const auto alone = collapse_near_duplicates_vetoed(one, keys, near, veto);
    EXPECT_EQ(alone.order, one.ordering);
    EXPECT_EQ(alone.absorbed.size(), 1u);
}

TEST(Collapse, SameDayKeepsBlockOrder) {
    const std::vector<CollapseKey> keys{{"a", 4}, {"b", 4}};
    const auto got = collapse_block(Positions{1, 0}, keys, [](auto, auto) { return true; },
                                    [](auto, auto) { return false; });
    EXPECT_EQ(got.order, (Positions{1, 0}));
    EXPECT_EQ(got.absorbed, (std::vector<Positions>{{0}, {}}));
}

}  // namespace
}  // namespace quorvane_ask::rerank::select
