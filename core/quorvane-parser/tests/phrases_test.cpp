/*
 * Checks phrase search from the folding of text up to the choice among several phrases.
 * find_phrase_folded looks for one phrase, first_match_of picks the best match from a list, and
 * may_occur is a cheap test on text and phrase words that were already put through folded and
 * folded_parts. The folding must agree between them, or the pre-check could turn away a phrase the
 * search would find.
 */
#include "phrases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvane_parser::phrases::find_phrase_folded;
using quorvane_parser::phrases::first_match_of;
using quorvane_parser::phrases::folded;
using quorvane_parser::phrases::folded_parts;
using quorvane_parser::phrases::Match;
using quorvane_parser::phrases::may_occur;

// The expected range is half-open and in bytes of `text` as typed, not of its folded form or of
// the phrase. "aujourd'hui" ends at 11 with the typed apostrophe and at 13 with the three-byte
// one, for the same phrase.
struct FindCase {
    const char* text;
    const char* phrase;
    bool cjk_aware;
    bool fold_accents;
    std::optional<Match> expected;
};

// With cjk_aware on, a phrase may touch other characters where the script is written without
// spaces: 月末 in "12月末" follows two one-byte digits and is found at 2 to 8. A Latin word stays
// blocked by a digit beside it even then, as "tomorrow3" shows.
TEST(Phrases, finds_phrases_under_case_folding_spacing_and_edge_rules) {
    const FindCase cases[] = {
        // ß folds to "ss" in either direction, but a word never ends inside it.
        {"Straße", "straße", false, false, Match{0, 7}},
        {"STRASSE", "straße", false, false, Match{0, 7}},
        {"strasse", "straße", false, false, Match{0, 7}},
        {"Straße", "strasse", false, false, Match{0, 7}},
        {"STRASSE", "strasse", false, false, Match{0, 7}},
        {"ß", "s", false, false, std::nullopt},
        // Accent folding, on and off.
        {"SEMAINE DERNIERE", "semaine dernière", false, true, Match{0, 16}},
        {"SEMAINE DERNIERE", "semaine dernière", false, false, std::nullopt},
        {"все", "всё", false, true, Match{0, 6}},
        {"все", "всё", false, false, std::nullopt},
        {"\u0178", "\u00FF", false, false, Match{0, 2}},  // Ÿ lies outside the Latin-1 block
        {"\u0178", "y", false, true, std::nullopt},
        {"\u00FF", "y", false, true, Match{0, 2}},
        // Words separated by any white-space run, never by nothing or a hyphen.
        {"next   week", "next week", false, false, Match{0, 11}},
        {"next\tweek", "next week", false, false, Match{0, 9}},
        {"nextweek", "next week", false, false, std::nullopt},
        {"next-week", "next week", false, false, std::nullopt},
        // Glued letters block; punctuation does not; a failed candidate does
        // not end the search.
        {"axmas", "xmas", false, false, std::nullopt},
        {"xmasy", "xmas", false, false, std::nullopt},
        {"(xmas)", "xmas", false, false, Match{1, 5}},
        {"xmas!", "xmas", false, false, Match{0, 4}},
        {"axmas xmas", "xmas", false, false, Match{6, 10}},
        // Scripts without spaces.
        {"12月末", "月末", true, false, Match{2, 8}},
        {"今月末に", "月末", true, false, Match{3, 9}},
        {"12月末", "月末", false, false, std::nullopt},
        {"tomorrow3", "tomorrow", true, false, std::nullopt},
        {"3tomorrow", "tomorrow", true, false, std::nullopt},
        {"明天3点", "明天", true, false, Match{0, 6}},
        // A typographic apostrophe in the phrase accepts the typed one.
        {"aujourd'hui", "aujourd\u2019hui", false, false, Match{0, 11}},
        {"aujourd\u2019hui", "aujourd\u2019hui", false, false, Match{0, 13}},
        // No words, or nothing left to search.
        {"anything", "", false, false, std::nullopt},
        {"anything", "  \t ", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_phrase_folded(c.text, c.phrase, c.cjk_aware, c.fold_accents, 0), c.expected)
            << c.text << " / " << c.phrase;
    }
}

TEST(Phrases, search_starts_at_from_but_edges_see_the_whole_text) {
    // The first "xmas" begins before `from`, so the second one is found, and its offsets still
    // count from the start of the text.
    EXPECT_EQ(find_phrase_folded("xmas xmas", "xmas", false, false, 1), (Match{5, 9}));
    // The letter before `from` still blocks a match that starts at `from`.
    EXPECT_EQ(find_phrase_folded("axmas", "xmas", false, false, 1), std::nullopt);
    // A start past the end (5) or exactly at it (4) of this four-byte text gives no match.
    EXPECT_EQ(find_phrase_folded("xmas", "xmas", false, false, 5), std::nullopt);
    EXPECT_EQ(find_phrase_folded("xmas", "xmas", false, false, 4), std::nullopt);
}

TEST(Phrases, folding_lower_cases_fully) {
    // Lower-casing can lengthen the text: İ becomes i followed by a combining dot, which stays
    // because accents are kept here. Offsets into folded text therefore don't fit the original.
    EXPECT_EQ(folded("İSTANBUL", false), "i\u0307stanbul");
    EXPECT_EQ(folded("Ärger ẞ", true), "arger ss");
    EXPECT_EQ(folded("Ärger", false), "ärger");
    EXPECT_EQ(folded("ЁЖ Й", true), "еж и");
    // Outer and repeated spaces yield no empty parts.
    EXPECT_EQ(folded_parts("  Semaine   DERNIÈRE ", true),
              (std::vector<std::string>{"semaine", "derniere"}));
}

TEST(Phrases, first_match_prefers_earliest_then_strictly_longer_then_list_order) {
    // Both phrases begin at byte 2, so the longer one wins although it is listed second.
    const std::vector<std::string_view> longer{"new", "new year"};
    auto m = first_match_of("a new year", longer, false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->phrase, "new year");
    EXPECT_EQ(m->start, 2u);
    EXPECT_EQ(m->end, 10u);

    // "year" begins at 6 and "new year" at 2, so here the start decides before length is looked
    // at.
    const std::vector<std::string_view> earlier{"year", "new year"};
    m = first_match_of("a new year", earlier, false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->phrase, "new year");

    // Both entries match bytes 2 to 5. The first listed wins, and the result carries the list's
    // own spelling, not the text's.
    const std::vector<std::string_view> tie{"NEW", "new"};
    m = first_match_of("a new year", tie, false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->phrase, "NEW");

    EXPECT_FALSE(first_match_of("nothing here", longer, false));
}

// A true answer promises nothing, but a wrong false would lose a match. That is why an empty word
// list passes here, although the search itself finds nothing for a phrase without words.
TEST(Phrases, pre_check_never_rejects_a_phrase_that_matches) {
    const auto text = folded("Meet at the STRASSE next\u00A0week, aujourd'hui", true);
    EXPECT_TRUE(may_occur(folded_parts("straße", true), text));
    EXPECT_TRUE(may_occur(folded_parts("next week", true), text));
    EXPECT_TRUE(may_occur(folded_parts("aujourd\u2019hui", true), text));
    EXPECT_TRUE(may_occur({}, text));
    // "next" is in the text but "month" is not, and one absent word is enough to reject.
    EXPECT_FALSE(may_occur(folded_parts("next month", true), text));
}

}  // namespace
