// Match highlights and their windows, in grapheme indices.
#include "quorvane_ask/search/highlight.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quorvane_ask::search::highlight {
void PrintTo(const Range& r, std::ostream* os) {
    *os << "(" << r.start << ", " << r.end << ")";
}
}  // namespace quorvane_ask::search::highlight

namespace {

namespace hl = quorvane_ask::search::highlight;
using hl::Range;
using Ranges = std::vector<Range>;

// The query is split into words while the text is split into graphemes, so the ranges that come
// back are grapheme indices with an exclusive end. They are not byte offsets: "東" on "東京タワー" gives
// {0, 1} although the character takes three bytes.
Ranges ranges_of(const std::string& text, const std::string& query) {
    return hl::ranges_in(hl::graphemes(text), hl::tokenize(query));
}

TEST(Highlight, QueryWordsMarkWholeWordsAndCjkPieces) {
    struct Case {
        const char* text;
        const char* query;
        Ranges ranges;
    };
    // A query word matches the start of a text word and marks all of it, so "meet" marks
    // "Meeting", but "meeting" does not mark the shorter "meet". The hyphen splits "e-mail" into
    // "e" and "mail"; the lone "e" then also marks "Eve" at 13 to 16, and the unmarked hyphen at 4
    // keeps the first two ranges apart.
    const Case cases[] = {
        {"Meeting notes", "meet", {{0, 7}}},
        {"Meeting notes", "notes meet", {{0, 7}, {8, 13}}},
        {"meet", "meeting", {}},
        {"an e-mail to Eve", "e-mail", {{3, 4}, {5, 9}, {13, 16}}},
        {"東京タワー", "東京", {{0, 2}}},
        {"東京タワー", "東", {{0, 1}}},
        {"東京都", "京都", {{1, 3}}},
        {"東京都", "東京都", {{0, 3}}},
        {"abc東京", "abc東", {{0, 4}}},
        {"東abc", "東abc", {{0, 4}}},
        {"Call 東京タワー now", "タワー", {{7, 10}}},
        // A variation selector closes its run: the pair across it is gone,
        // the lone first character still matches without the selector.
        {"葛\U000E0100城市", "葛城", {}},
        {"葛\U000E0100城市", "葛", {{0, 1}}},
        {"ΛΟΓΟΣ και λογοσ", "λογος", {{0, 5}, {10, 15}}},
        {"Ünïcode", "ünï", {{0, 7}}},
        {"plain text", "?!  ...", {}},
        {"", "meet", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ranges_of(c.text, c.query), c.ranges) << c.query << " on " << c.text;
}

TEST(Highlight, TermsAreWordsAndOverlappingCjkPairs) {
    // The flag is true for CJK pairs. The five characters at 5 to 9 give four pairs, each starting
    // one further on, and the spaces at 4 and 10 belong to no term.
    const std::vector<hl::Term> expected = {{0, 4, false}, {5, 7, true},  {6, 8, true},
                                            {7, 9, true},  {8, 10, true}, {11, 14, false}};
    EXPECT_EQ(hl::terms(hl::graphemes("Call 東京タワー now")), expected);
}

TEST(Highlight, MergeJoinsOverlappingAndTouchingRanges) {
    // The input need not be sorted. Ends are exclusive, so {0, 3}, {3, 5} and {5, 7} touch and
    // become {0, 7}; the gap from 7 to 9 keeps the rest apart.
    EXPECT_EQ(hl::merge({{5, 7}, {0, 3}, {3, 5}, {9, 10}, {9, 12}}), (Ranges{{0, 7}, {9, 12}}));
    EXPECT_TRUE(hl::merge({}).empty());
}

TEST(Highlight, KeyFoldsCaseSigmaAndDropsVariationSelectors) {
    EXPECT_EQ(hl::key("ΣΟΦΟΣ"), hl::key("σοφος"));
    EXPECT_EQ(hl::key("σοφος"), hl::key("σοφοσ"));
    EXPECT_EQ(hl::key("葛\U000E0100"), U"葛");
    EXPECT_EQ(hl::key("İ"), U"i\u0307");  // full mapping: one character becomes two
    // U+180E stands beside the Mongolian variation selectors but is not one, so the key has to
    // keep it.
    EXPECT_EQ(hl::key("\u180E"), U"\u180E");
}

// 300 single-grapheme characters, each position readable from its text.
std::string long_text(std::size_t n) {
    std::string out;
    // One ASCII byte per grapheme makes byte offsets in substr equal to the grapheme indices in
    // the ranges.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

TEST(Windowed, CutsAWindowAroundTheFirstMatch) {
    const std::string text = long_text(300);
    const auto g = hl::graphemes(text);
    const std::string ellipsis = "\u2026";
    struct Case {
        Ranges ranges;
        std::string text;
        Ranges shown;
    };
    // The window starts 40 graphemes before the first match, held inside the text. For 200 that is
    // 160, and the leading ellipsis adds one, so the match shows at 200 - 160 + 1 = 41. For 290
    // the start falls back from 250 to 300 - 120 = 180, giving 111. At 10 the start is 0, with no
    // leading ellipsis and no shift.
    const Case cases[] = {
        {{{200, 205}}, ellipsis + text.substr(160, 120) + ellipsis, {{41, 46}}},
        {{{290, 295}}, ellipsis + text.substr(180, 120), {{111, 116}}},
        {{{10, 12}}, text.substr(0, 120) + ellipsis, {{10, 12}}},
        // cut at the window's end; a range from the end on is dropped
        {{{100, 105}, {170, 190}, {180, 185}},
         ellipsis + text.substr(60, 120) + ellipsis,
         {{41, 46}, {111, 121}}},
        {{{0, 300}}, text.substr(0, 120) + ellipsis, {{0, 120}}},
        {{}, text, {}},
    };
    for (const Case& c : cases) {
        const hl::Snippet s = hl::windowed(text, g, c.ranges, 120);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.ranges, c.shown);
    }
}

TEST(Windowed, ATextThatFitsComesBackWhole) {
    const std::string text = long_text(120);
    EXPECT_EQ(hl::windowed(text, hl::graphemes(text), {{110, 115}}, 120),
              (hl::Snippet{text, {{110, 115}}}));
    // Without a match there is nothing to centre on, so even 500 graphemes come back uncut.
    const std::string longer = long_text(500);
    EXPECT_EQ(hl::snippet(longer, "zzzz", 120), (hl::Snippet{longer, {}}));
    EXPECT_EQ(hl::snippet(longer, " ?!", 120), (hl::Snippet{longer, {}}));
}

TEST(Windowed, AnEllipsisThatJoinsACombiningMarkShiftsNothing) {
    // After a line feed a combining mark is a cluster of its own; behind the
    // ellipsis it is part of the ellipsis's cluster.
    std::string text = long_text(49) + "\n\u0301" + long_text(250);
    const auto g = hl::graphemes(text);
    // The match at 90 puts the window's start at 50, so the case only works if the mark is a
    // cluster of its own exactly there.
    ASSERT_EQ(g[50], "\u0301");
    const hl::Snippet s = hl::windowed(text, g, {{90, 92}}, 120);
    EXPECT_EQ(s.text.rfind("\u2026\u0301", 0), 0u);
    // Ellipsis and mark count as one grapheme, so the match shows at 90 - 50 = 40 and not at 41.
    EXPECT_EQ(s.ranges, (Ranges{{40, 42}}));
}

TEST(Windowed, AWindowOfNothingOrARangeFarPastTheTextStaysWithinIt) {
    const std::string text = long_text(300);
    const auto g = hl::graphemes(text);
    EXPECT_EQ(hl::windowed(text, g, {{5000, 5004}}, 120).ranges, Ranges{});
    EXPECT_EQ(hl::windowed(text, g, {{10, 12}}, 0).ranges, Ranges{});
}

}  // namespace
