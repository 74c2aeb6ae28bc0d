/*
 * Pins how long note text is shortened and how single characters are classed and folded. The
 * StructuredCut tests build strings just around the 280-grapheme limit and follow date annotations
 * such as "(= Sat, Jul 11, 2026)" through the cut and back in after it. The QuerySnippet tests
 * bury a word in filler and check that the snippet still reaches it.
 */
#include <gtest/gtest.h>

#include <string>

#include "quorvane_ask/composer/note_lines.hpp"

namespace {

namespace prompt = quorvane_ask::composer::prompt;

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// "e" with a combining acute: one grapheme, three bytes.
constexpr std::string_view e_acute = "e\u0301";

// Each unit is one grapheme but two code points and three bytes, so 280 of them are 840 bytes. A
// limit counted in bytes or code points would cut the first string.
TEST(StructuredCut, KeepsTwoHundredEightyGraphemesAndCutsOneMore) {
    const std::string exact = repeated(e_acute, 280);
    EXPECT_EQ(prompt::annotation_safe_truncation(exact), exact);
    const std::string longer = repeated(e_acute, 281);
    EXPECT_EQ(prompt::annotation_safe_truncation(longer), repeated(e_acute, 280) + "…");
}

// The full stop is at index 200 of 301, inside the first 280 graphemes and past their middle. The
// cut falls back to it and drops the stop itself.
TEST(StructuredCut, EndsBeforeTheLastClauseBreakPastTheMiddle) {
    const std::string text = repeated("a", 200) + "." + repeated("b", 100);
    EXPECT_EQ(prompt::truncated_for_structured(text), repeated("a", 200) + "…");
}

// The annotation covers positions 270 to 290, so a cut at 280 splits it. The cut backs up to
// "tomorrow", and the whole clause is appended after it.
TEST(StructuredCut, DropsAHalfCutAnnotationAndRestoresItWithItsClause) {
    const std::string text =
        repeated("x", 250) + ", call mom tomorrow (= Sat, Jul 11, 2026) and " + repeated("y", 80);
    EXPECT_EQ(prompt::annotation_safe_truncation(text),
              repeated("x", 250) + ", call mom tomorrow…" + " … call mom tomorrow (= Sat, Jul 11, 2026)");
}

// The cut keeps only letters, so all three annotations are lost. The first two come back in text
// order.
TEST(StructuredCut, RestoresAtMostTwoLostAnnotations) {
    const std::string text = repeated("a", 285) +
                             ". first (= Mon, Jul 13, 2026). second (= Tue, Jul 14, 2026)."
                             " third (= Wed, Jul 15, 2026).";
    EXPECT_EQ(prompt::annotation_safe_truncation(text),
              repeated("a", 280) + "…" +
                  " … first (= Mon, Jul 13, 2026) … second (= Tue, Jul 14, 2026)");
}

// The lunch annotation ends well before position 280 and survives, so the count of 2 is one kept
// and one restored. Restoring both would give 3.
TEST(StructuredCut, AnAnnotationStillInTheCutIsNotRestoredAgain) {
    const std::string text = "lunch (= Sat, Jul 11, 2026) " + repeated("a", 270) +
                             ", call (= Sun, Jul 12, 2026)";
    const std::string cut = prompt::annotation_safe_truncation(text);
    EXPECT_EQ(prompt::count_annotations(cut), 2U);
    EXPECT_TRUE(cut.ends_with("… … call (= Sun, Jul 12, 2026)")) << cut;
}

TEST(QuerySnippet, ShortTextsPassUnchanged) {
    EXPECT_EQ(prompt::query_snippet("call the dentist", "dentist", 400), "call the dentist");
}

// About 1,140 characters of filler separate the two words, too far apart for one stretch to hold
// both.
TEST(QuerySnippet, TheLongerQuestionWordWinsOverAnEarlierShorterOne) {
    const std::string note = "call " + repeated("filler words here. ", 60) + "the dentist at noon " +
                             repeated("more text after. ", 40);
    const std::string snippet = prompt::query_snippet(note, "call dentist", 50);
    EXPECT_NE(snippet.find(" … "), std::string::npos) << snippet;
    EXPECT_NE(snippet.find("the dentist at noon"), std::string::npos) << snippet;
    EXPECT_LT(snippet.size(), note.size());
}

// Folding can change the length: "Straße" has to match the seven letters of "STRASSE".
TEST(QuerySnippet, MatchesWithoutAccentsOrCase) {
    struct Case {
        std::string word;
        std::string in_note;
    };
    const Case cases[] = {{"Müller", "MULLER"}, {"Ёлка", "елка"}, {"Straße", "STRASSE"}};
    for (const Case& c : cases) {
        const std::string note =
            repeated("nothing to see here. ", 40) + "ask " + c.in_note + " today " +
            repeated("and more words. ", 40);
        const std::string snippet = prompt::query_snippet(note, c.word, 60);
        EXPECT_NE(snippet.find(c.in_note), std::string::npos) << c.word << ": " << snippet;
    }
}

// No question word here has more than two letters. The head is 32 times 5, or 160 characters, for
// a limit of 40, so four Latin characters count as one.
TEST(QuerySnippet, ShortQuestionWordsGiveTheHeadOfTheNote) {
    const std::string note = repeated("word ", 200);
    const std::string snippet = prompt::query_snippet(note, "is it on?", 40);
    EXPECT_EQ(snippet, repeated("word ", 32) + "…");
}

// The note lacks the full word 会议室 but has its first pair, 会议, which is enough.
TEST(QuerySnippet, ACjkWordMatchesAnyAdjacentPair) {
    const std::string note = repeated("无关的内容。", 60) + "项目会议改到周五" + repeated("其他。", 60);
    const std::string snippet = prompt::query_snippet(note, "会议室", 60);
    EXPECT_NE(snippet.find("项目会议"), std::string::npos) << snippet;
}

// Line breaks are excluded, among them U+0085 and U+2028.
TEST(IsSpace, HorizontalWhiteSpaceOnly) {
    for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u2003', U'\u3000'}) EXPECT_TRUE(prompt::is_space(c));
    for (char32_t c : {U'\n', U'\r', U'\u0085', U'\u2028', U'a'}) EXPECT_FALSE(prompt::is_space(c));
}

// The result is a string because one character may become two, as with ẞ. Ø has no separate mark
// to strip, and U+0130 keeps its combining dot.
TEST(FoldChar, StripsLatinMarksAndLowersFully) {
    EXPECT_EQ(prompt::fold_char(U'Ä'), U"a");
    EXPECT_EQ(prompt::fold_char(U'ẞ'), U"ss");
    EXPECT_EQ(prompt::fold_char(U'Й'), U"и");
    EXPECT_EQ(prompt::fold_char(U'Ø'), U"ø");
    EXPECT_EQ(prompt::fold_char(U'\u0130'), U"i\u0307");
}

}  // namespace
