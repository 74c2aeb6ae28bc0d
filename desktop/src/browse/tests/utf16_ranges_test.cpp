/*
 * Runs grapheme_table and utf16_ranges over small case tables: the running UTF-16 length after
 * each cluster, the lookup of both range ends, and the failure for an index outside the table. The
 * cases cover surrogate pairs, joiners and Indic conjuncts, where clusters, code points and code
 * units differ in number.
 */
#include "browse/utf16_ranges.hpp"

#include <gtest/gtest.h>

namespace quorvane::browse {
namespace {

using quorvane_ask::browse::Range;

// Each expected table starts with 0 for no clusters. The joined emoji takes 2 units, 1 for the
// joiner and 2 more, so its single cluster ends at 5 and the following "a" at 6.
TEST(GraphemeTable, Utf16LengthAfterEachCluster) {
    const struct {
        const char* name;
        const char* text;
        std::vector<std::uint32_t> table;
    } cases[] = {
        {"empty", "", {0}},
        {"combining accent", "e\u0301x", {0, 2, 3}},
        {"outside the basic plane", "\U0001F600ab", {0, 2, 3, 4}},
        {"joined by a zero-width joiner", "\U0001F469\u200D\U0001F4BBa", {0, 5, 6}},
        {"flag pair", "\U0001F1EF\U0001F1F5", {0, 4}},
        {"Devanagari conjunct", "\u0915\u094D\u0937\u093F", {0, 4}},
        {"Devanagari word", "\u0928\u092E\u0938\u094D\u0924\u0947", {0, 1, 2, 6}},
        {"conjunct through a joiner", "\u0915\u094D\u200D\u0937", {0, 4}},
        {"conjunct through a nukta", "\u0915\u093C\u094D\u0937", {0, 4}},
        {"Bengali conjunct", "\u0995\u09CD\u09B7", {0, 3}},
        {"Tamil virama does not join", "\u0B95\u0BCD\u0BB7", {0, 2, 3}},
        {"virama without a consonant before", "\u094D\u0937", {0, 1, 2}},
        {"consonant after a vowel sign", "\u0915\u093F\u0937", {0, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(grapheme_table(c.text), c.table) << c.name;
}

// For "\U0001F600 tea" the table is {0, 2, 3, 4, 5, 6}, so the cluster range {2, 5} becomes {3,
// 6}.
TEST(Utf16Ranges, LookUpBothEndsInOrder) {
    const struct {
        const char* name;
        const char* text;
        std::vector<Range> ranges;
        std::vector<Utf16RangeDto> expected;
    } cases[] = {
        {"after a combining accent", "e\u0301x", {{1, 2}}, {{2, 3}}},
        {"after an emoji", "\U0001F600 tea", {{2, 5}}, {{3, 6}}},
        {"over a joined emoji", "\U0001F469\u200D\U0001F4BB", {{0, 1}}, {{0, 5}}},
        {"end at the cluster count", "abc", {{1, 3}}, {{1, 3}}},
        {"empty snippet", "", {{0, 0}}, {{0, 0}}},
        {"no ranges", "", {}, {}},
        {"kept unsorted and reversed", "e\u0301x", {{2, 1}, {0, 1}}, {{3, 2}, {0, 2}}},
    };
    for (const auto& c : cases) {
        auto converted = utf16_ranges(c.text, c.ranges);
        ASSERT_TRUE(converted) << c.name;
        EXPECT_EQ(*converted, c.expected) << c.name;
    }
}

// "abc" gives the table {0, 1, 2, 3}: index 3 is still valid and 4 is the first to fail. {5, 2}
// reports 5 although its end is in range.
TEST(Utf16Ranges, IndexPastTheEndFailsTheWholeList) {
    const struct {
        std::vector<Range> ranges;
        const char* message;
    } cases[] = {
        {{{0, 1}, {1, 4}}, "ask: a match past the snippet's end: 4"},
        {{{7, 9}}, "ask: a match past the snippet's end: 7"},
        {{{0, 1}, {5, 2}}, "ask: a match past the snippet's end: 5"},
    };
    for (const auto& c : cases) {
        auto converted = utf16_ranges("abc", c.ranges);
        ASSERT_FALSE(converted) << c.message;
        EXPECT_TRUE(converted.error().is(error::BridgeError::Variant::Ask));
        EXPECT_EQ(converted.error().display(), c.message);
    }
}

}  // namespace
}  // namespace quorvane::browse
