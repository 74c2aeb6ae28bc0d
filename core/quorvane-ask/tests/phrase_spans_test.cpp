// A question's own phrasing found as whole words and cut out.
#include "planner/phrase_spans.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quorvane_ask::planner::v2;
using quorvane_ask::AskLanguage;
using Spans = std::vector<Span>;

// Spans are byte ranges with an exclusive end, one for each matched word: in the first case
// "how's" is {0, 5} and "going" is {18, 23}. The gap mark has to cover at least one word, so
// "how's going?" gives nothing. A match must end at a real word end, so the "going" inside
// "going-away" is passed over for the one at 27. A phrase made of gaps alone, or one with a
// doubled space, matches nothing.
TEST(PhraseSpans, WholeWordsWithGaps) {
    const struct {
        const char* text;
        const char* phrase;
        Spans spans;
    } cases[] = {
        {"how's the kitchen going?", "how's \u2026 going", {{0, 5}, {18, 23}}},
        {"how's going?", "how's \u2026 going", {}},
        {"how's the going-away party going?", "how's \u2026 going", {{0, 5}, {27, 32}}},
        {"where do i stand, really", "where do i stand", {{0, 5}, {6, 8}, {9, 10}, {11, 16}}},
        {"talk about x and talk about y", "talk about", {{0, 4}, {5, 10}, {17, 21}, {22, 27}}},
        {"anything", "\u2026 \u2026", {}},
        {"a b", "a  b", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(phrase_spans(c.text, c.phrase), c.spans) << c.text;
}

// The four word spans of "where do i stand" have just white space between them, so here they come
// back joined as {0, 16}.
TEST(PhraseSpans, QuestionPhrasesMergeAcrossWhiteSpace) {
    EXPECT_EQ(question_phrase_spans("where do i stand, really", "where do i stand, really",
                                    AskLanguage::En),
              (Spans{{0, 16}}));
    EXPECT_EQ(strip_question_phrases("what's the door code", "what's the door code",
                                     AskLanguage::En, true),
              "  door code");  // the cue's space and the text's own
    EXPECT_EQ(strip_question_phrases("how's the kitchen going", "how's the kitchen going",
                                     AskLanguage::En, true),
              "  the kitchen  ");  // a gap's words stay
}

TEST(PhraseSpans, CutOutLeavesOneSpacePerSpan) {
    EXPECT_EQ(cut_out("abc def", {{0, 3}}), "  def");
    EXPECT_EQ(cut_out("abc def", {}), "abc def");
    // Two cut spans give two spaces, and the text's own space between them makes the third.
    EXPECT_EQ(cut_out("abc def", {{0, 3}, {4, 7}}), "   ");
}

// In an English question the French cue "resume" counts as an ordinary word until another French
// word, here "le", stands with it. The "cv" row shows that a foreign cue language alone is not
// enough.
TEST(PhraseSpans, ACueOfAnotherLanguageStaysAWordWithoutItsLanguagesWords) {
    EXPECT_TRUE(stays_a_word("where is my resume?", "resume", "fr", AskLanguage::En));
    EXPECT_FALSE(stays_a_word("resume le projet alpha", "resume", "fr", AskLanguage::En));
    EXPECT_FALSE(stays_a_word("where is my resume?", "resume", "fr", AskLanguage::Fr));
    EXPECT_FALSE(stays_a_word("where is my cv?", "cv", "fr", AskLanguage::En));
}

TEST(PhraseSpans, WordStartsAndWholeWordParts) {
    // "all my" does occur in "call my mum", but at byte 1, in the middle of a word.
    EXPECT_FALSE(starts_a_word("call my mum", "all my"));
    EXPECT_TRUE(starts_a_word("show all my notes", "all my"));
    // Chinese writes no spaces between words, so a match followed directly by more characters
    // still counts.
    EXPECT_TRUE(starts_a_word("\u6240\u6709\u7684\u4f1a\u8bae", "\u6240\u6709"));
    EXPECT_EQ(whole_word_parts({"to-do", "list"}, "my to-do list"),
              (std::set<std::string>{"do", "list", "to"}));
    // "to-dos" does not hold "to-do" as a whole word and "list" is absent, so neither part is
    // reported.
    EXPECT_EQ(whole_word_parts({"to-do", "list"}, "my to-dos"), std::set<std::string>{});
}

}  // namespace
