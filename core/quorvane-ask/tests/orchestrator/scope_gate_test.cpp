/*
 * Checks how a question's category is chosen from similarity scores and how those scores are made.
 * semantic_category_scope turns a query vector and category vectors into candidates, the input
 * pick weighs against a calibration array. Both take plain values, so no notebook or model is set
 * up.
 */
#include "scope_gate.hpp"

#include <gtest/gtest.h>

#include "notebook_doubles.hpp"

namespace quorvane_ask::scope_gate {
namespace {

using testing::id_of;

const std::array<float, 7> multilingual{0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
const std::array<float, 7> english{0.0f, 0.0f, 0.45f, 0.30f, 0.30f, 0.45f, 0.08f};

TEST(ScopeGate, PicksAClearLeaderOnly) {
    struct Case {
        std::vector<Candidate> candidates;
        const std::array<float, 7>& calibration;
        std::optional<int> picked;
    };
    // The last two calibration values show up as a floor and a lead. With 0.84 and 0.02, a lone
    // 0.84 wins and 0.83 does not, and 0.86 beats 0.83 but not 0.85. With 0.08, 0.6 over 0.53
    // stays undecided.
    const Case cases[] = {
        {{}, multilingual, std::nullopt},
        {{{id_of(1), 0.86f}, {id_of(2), 0.85f}}, multilingual, std::nullopt},
        {{{id_of(1), 0.86f}, {id_of(2), 0.83f}}, multilingual, 1},
        {{{id_of(1), 0.83f}}, multilingual, std::nullopt},
        {{{id_of(1), 0.84f}}, multilingual, 1},
        {{{id_of(1), 0.9f}, {id_of(2), 0.9f}}, multilingual, std::nullopt},
        {{{id_of(1), 0.9f}, {id_of(1), 0.9f}},
         multilingual,
         1},  // one category twice: no runner-up
        {{{id_of(1), 0.53f}, {id_of(2), 0.6f}, {id_of(3), 0.2f}}, english, std::nullopt},
        {{{id_of(1), 0.5f}, {id_of(2), 0.6f}, {id_of(3), 0.2f}}, english, 2},
        {{{id_of(1), 0.44f}}, english, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = pick(c.candidates, c.calibration);
        EXPECT_EQ(got, c.picked ? std::optional{id_of(*c.picked)} : std::nullopt)
            << c.candidates.size();
    }
}

TEST(ScopeGate, CosinesSkipEmptyVectorsAndScoreOtherLengthsZero) {
    const std::vector<float> query{1.0f, 0.0f};
    // {2, 0} scores 1 because length is divided out. The empty vector yields no candidate, while
    // the three-element one stays in at 0.
    const auto scored = semantic_category_scope(query, {{id_of(1), {2.0f, 0.0f}},
                                                        {id_of(2), {}},
                                                        {id_of(3), {1.0f, 0.0f, 0.0f}},
                                                        {id_of(4), {-1.0f, 0.0f}}});
    EXPECT_EQ(scored,
              (std::vector<Candidate>{{id_of(1), 1.0f}, {id_of(3), 0.0f}, {id_of(4), -1.0f}}));
}

}  // namespace
}  // namespace quorvane_ask::scope_gate
