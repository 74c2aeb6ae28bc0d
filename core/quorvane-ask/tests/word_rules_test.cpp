// The script and word rules the planner shares with retrieval.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane_ask/rerank/guards.hpp"
#include "search/script.hpp"

namespace {

using quorvane_ask::search::script::Script;
namespace guards = quorvane_ask::rerank::guards;

// One kana character decides for Kana even when another script has more letters, as with five
// Latin letters beside two Han and a long-vowel mark. Otherwise the larger count wins: "ab"
// against three Cyrillic letters is Cyrillic. Three against three goes to Latin, and so does a tie
// of two Hangul syllables with "ok".
TEST(DominantScript, KanaAnywhereElseTheMostLettersWithTiesInOrder) {
    const struct {
        const char* text;
        Script::Value script;
    } cases[] = {
        {"\u6771\u4eac\u306e\u30db\u30c6\u30eb", Script::Kana},
        {"\u6771\u4eac", Script::Han},
        {"abc \u0430\u0431\u0432", Script::Latin},
        {"ab \u0430\u0431\u0432", Script::Cyrillic},
        {"2024", Script::Other},
        {"", Script::Other},
        {"\uc77c\uc815 o", Script::Hangul},
        {"\uc77c\uc815 ok", Script::Latin},
        {"\u0e44\u0e17\u0e22", Script::Thai},
        {"\u1019\u103c\u1014\u103a", Script::Myanmar},
        {"\u05e9\u05dc\u05d5\u05dd", Script::Other},  // Hebrew letters count as other
        {"\u00e7a \u00d7\u00f7", Script::Latin},
        {"tokyo \u6771\u4eac\u30fc", Script::Kana},  // the long-vowel mark is kana
    };
    for (const auto& c : cases) EXPECT_EQ(int(Script::dominant(c.text)), int(c.script)) << c.text;
}

// Length is counted in grapheme clusters, not in bytes or scalars. Two precomposed syllables pass
// while two clusters spelled in jamo do not, so the lower floor depends on the precomposed form.
TEST(LengthFloor, FourClustersOrTwoAfterAHangulSyllable) {
    const struct {
        const char* word;
        bool meets;
    } cases[] = {
        {"", false},
        {"cat", false},
        {"cats", true},
        {"\uc77c\uc815", true},
        {"\uc77c", false},
        {"\u1100\u1161\u1100\u1161", false},  // jamo clusters need four
        {"e\u0301e\u0301e\u0301", false},     // six scalars, three clusters
    };
    for (const auto& c : cases) EXPECT_EQ(guards::meets_length_floor(c.word), c.meets) << c.word;
}

TEST(DistinctiveWords, ContentWordsOutsideTheCommonLists) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(guards::distinctive_words("what do I have tomorrow"), Words{});
    // Words come back lowercased, in order and with repeats, so roof appears twice; notes, for and
    // the drop out.
    EXPECT_EQ(guards::distinctive_words("Roof repair notes for the Garage roof"),
              (Words{"roof", "repair", "garage", "roof"}));
    // Punctuation must not cling to a word: the closing question mark is gone from dentista.
    EXPECT_EQ(guards::distinctive_words("\u00bfCu\u00e1ndo es la cita del dentista?"),
              (Words{"cita", "dentista"}));
    EXPECT_EQ(guards::distinctive_words("\uc624\ub298 \ud68c\uc758 \uc77c\uc815"),
              (Words{"\ud68c\uc758", "\uc77c\uc815"}));
    EXPECT_EQ(guards::distinctive_words(""), Words{});
}

}  // namespace
