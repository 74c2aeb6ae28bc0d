/*
 * Checks estimated_tokens against a fixed table: Latin text counts one token per four characters,
 * CJK one per 1.5, and a part token rounds up.
 */
#include "composer/budget.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvane_ask::composer::budget::estimated_tokens;

TEST(EstimatedTokens, CountsLatinByFourAndCjkByOneAndAHalf) {
    struct Case {
        std::string text;
        std::uint64_t tokens;
    };
    // The mixed row adds 8/4 and 3/1.5, giving 4.
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"abcd", 1},
        {"abcde", 2},
        {"会议室", 2},
        {"会议室里", 3},
        {"\uFF76\uFF76\uFF76", 2},  // half-width katakana
        {"\u3131\u3131\u3131", 2},  // compatibility jamo
        {"abcdefgh会议室", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(estimated_tokens(c.text), c.tokens) << c.text;
    }
}

}  // namespace
