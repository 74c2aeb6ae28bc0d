/*
 * Checks how respell_as rewrites a line and how its offsets tie byte positions in the new text to
 * the source. The second argument settles a hyphen between letters: true makes it a space, false
 * an ASCII hyphen. When nothing changes, text() points at the caller's own bytes, so the tests
 * that compare data pointers keep their source in a named string that outlives the result.
 */
#include "spelling.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quorvane_parser::spelling::Anchor;
using quorvane_parser::spelling::has_hyphen;
using quorvane_parser::spelling::respell_as;

TEST(Spelling, fullwidth_forms_become_ascii_with_anchors) {
    const std::string source = "tomorrow \uFF19\uFF1A\uFF13\uFF10";
    const auto r = respell_as(source, false);
    EXPECT_EQ(r.text(), "tomorrow 9:30");
    // An anchor is {respelled byte, source byte}, taken just after a character whose length
    // changed. "tomorrow " fills 9 bytes in both; each fullwidth form then takes 3 source bytes
    // for 1 new one, giving 10/12, 11/15, 12/18 and 13/21.
    EXPECT_EQ(r.offsets, (std::vector<Anchor>{{10, 12}, {11, 15}, {12, 18}, {13, 21}}));
    // Positions map back onto the source and forward again.
    EXPECT_EQ(r.to_source(9), 9u);
    EXPECT_EQ(r.to_source(10), 12u);
    EXPECT_EQ(r.to_source(13), 21u);
    EXPECT_EQ(r.to_respelled(18), 12u);
}

TEST(Spelling, composes_only_the_listed_pairs) {
    const std::string decomposed = "e\u0301";
    auto r = respell_as(decomposed, false);
    EXPECT_EQ(r.text(), "\u00E9");
    // The letter and its mark take 1 + 2 bytes, the composed letter 2, hence the anchor {2, 3}.
    EXPECT_EQ(r.offsets, (std::vector<Anchor>{{2, 3}}));

    const std::string unlisted = "x\u0301";
    r = respell_as(unlisted, false);
    EXPECT_FALSE(r.rewritten);
    EXPECT_EQ(r.text().data(), unlisted.data());

    // Kana with the voiced mark, Hangul jamo into a syllable with a final.
    EXPECT_EQ(respell_as("\u304B\u3099", false).text(), "\u304C");
    EXPECT_EQ(respell_as("\u1112\u1161\u11AB", false).text(), "\uD55C");
    EXPECT_EQ(respell_as("\u0438\u0306", false).text(), "\u0439");
}

TEST(Spelling, hyphens_become_spaces_only_between_letters) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"mid-week", "mid week"},
        {"mid\u2010week", "mid week"},
        {"2025-03-04", "2025-03-04"},
        {"-week", "-week"},
        {"week-", "week-"},
        {"a-1", "a-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(respell_as(c.source, true).text(), c.expected) << c.source;
    }
    const auto same_length = respell_as("mid-week", true);
    // A one-byte hyphen replaced by a one-byte space shifts no position, so the text is rewritten
    // yet needs no anchors.
    EXPECT_TRUE(same_length.offsets.empty());
    EXPECT_EQ(respell_as("mid\u2011week", false).text(), "mid-week");
}

TEST(Spelling, nothing_to_respell_returns_the_source_uncopied) {
    const std::string source = "call mom tomorrow at 5";
    const auto r = respell_as(source, true);
    EXPECT_FALSE(r.rewritten);
    EXPECT_EQ(r.text().data(), source.data());
    EXPECT_TRUE(r.offsets.empty());
}

// The pipeline takes one respelling for both when the line has no hyphen,
// so every character that respells as one must be seen.
TEST(Spelling, a_line_without_hyphens_respells_alike_both_ways) {
    struct Case {
        std::string text;
        bool hyphen;
    };
    const std::vector<Case> cases = {
        {"mid-week", true},
        {"mid\u2010week", true},
        {"mid\u2011week", true},
        {"mid\uFF0Dweek", true},
        {"\uFF4D\uFF49\uFF44 week e\u0301 \u3000 \u2012 \u2013 \u2212", false},
        {"\u304B\u3099\u1100\u1161 \uFF19\uFF1A\uFF13\uFF10", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_hyphen(c.text), c.hyphen) << c.text;
        if (!c.hyphen) {
            EXPECT_EQ(respell_as(c.text, true).text(), respell_as(c.text, false).text()) << c.text;
        }
    }
    // The fullwidth hyphen is the case where one respelling can't serve both flag values.
    EXPECT_NE(respell_as("mid\uFF0Dweek", true).text(), respell_as("mid\uFF0Dweek", false).text());
}

}  // namespace
