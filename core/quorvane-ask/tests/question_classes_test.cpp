// The fact-lookup, broad and list-shaped classes, with the rules for where
// a cue stands.
#include "planner/question_classes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quorvane_ask::planner::v2;
using quorvane_ask::AskLanguage;

// The expected result of each of the three classifiers for one question. A question may belong to
// none of them.
struct ClassCase {
    const char* question;
    bool fact;
    bool broad;
    bool list;
};

// Where cues compete, one class wins: "where are we with" beats "when is it due", and "which one"
// beats "all my". Near misses check word limits, such as "resumo demo" against "resumo de",
// "possum up" against "sum up" and "wie viele" against "wie viel".
TEST(QuestionClasses, CuesWithTheirPrecedence) {
    const ClassCase cases[] = {
        {"where are we with the new lease, and when is it due?", false, true, false},
        {"which one of all my passports expires first", true, false, false},
        {"recall my dentist notes", false, false, false},
        {"\u6240\u6709\u7684\u4f1a\u8bae", false, false, true},
        {"c\u00f3mo van las obras", false, true, false},
        {"resumo de obra", false, true, false},
        {"resumo demo", false, false, false},
        {"wie viele Termine hatte ich im Mai", false, false, false},
        {"wie viel kostet das", true, false, false},
        {"\u043f\u043e\u0434\u0432\u0435\u0434\u0438 \u0438\u0442\u043e\u0433\u0438 "
         "\u0433\u043e\u0434\u0430",
         false, true, false},
        {"what's their address", true, false, false},
        {"\ud504\ub85c\uc81d\ud2b8 \uc9c4\ud589\uc0c1\ud669", false, true, false},
        {"\ube44\uc0c1\uc0c1\ud669", false, false, false},
        {"\ube44\uc0c1 \uc0c1\ud669", false, false, false},
        {"\uc815\ub9ac\ud574\uace0 \uc18c\uc2dd", false, false, false},
        {"\uae34\uae09\uc0c1\ud669 \uc815\ub9ac\ud574\uc918", false, true, false},
        {"su resume tiene errores?", false, false, false},
        {"possum up", false, false, false},
        {"sum up the move", false, true, false},
        {"list all my receipts", false, false, true},
        {"", false, false, false},
    };
    for (const ClassCase& c : cases) {
        // Both arguments are the same text here, so no row tests a question whose two forms
        // differ.
        EXPECT_EQ(fact_lookup_of(c.question, c.question), c.fact) << c.question;
        EXPECT_EQ(broad_topic_of(c.question, c.question), c.broad) << c.question;
        EXPECT_EQ(list_shaped(c.question), c.list) << c.question;
    }
}

TEST(QuestionClasses, WhereACueStands) {
    using Spans = std::vector<Span>;
    // The cue "cómo va" ends inside "van", and the span grows to the end of that word. The
    // accented letter takes two bytes, hence 9 and not 8.
    EXPECT_EQ(cue_spans("c\u00f3mo van las obras", "c\u00f3mo va", "es", AskLanguage::Es),
              (Spans{{0, 9}}));
    // The English cue gets no such growth: "what's the" must not match the start of "what's
    // their".
    EXPECT_EQ(cue_spans("what's their address", "what's the", "en", AskLanguage::En), Spans{});
    // Japanese needs no spaces around a cue. Each character takes three bytes, so the second match
    // starts at 6 + 3 + 3 = 12.
    EXPECT_EQ(
        cue_spans("\u9032\u6357\u306f\uff1f\u9032\u6357", "\u9032\u6357", "ja", AskLanguage::Ja),
        (Spans{{0, 6}, {12, 18}}));
    EXPECT_EQ(cue_spans("resume ma semaine", "resume", "fr", AskLanguage::Fr), (Spans{{0, 6}}));
    // The same French cue is found in a French question but not in a Spanish one.
    EXPECT_EQ(cue_spans("su resume tiene", "resume", "fr", AskLanguage::Es), Spans{});
    // The 3 is the byte where "resume" starts. The reading as a CV holds for an English question
    // and not for a French one.
    EXPECT_TRUE(resume_is_a_cv("su resume tiene", 3, AskLanguage::En));
    EXPECT_FALSE(resume_is_a_cv("su resume tiene", 3, AskLanguage::Fr));
    // Byte 7 is the start of the second word, after two three-byte syllables and a space. The rule
    // spans that space, and it applies to the Korean cue language but not to English.
    EXPECT_TRUE(inside_cue_free_word("\ube44\uc0c1 \uc0c1\ud669", 7, "ko"));
    EXPECT_FALSE(inside_cue_free_word("\ube44\uc0c1 \uc0c1\ud669", 7, "en"));
    EXPECT_TRUE(stopped_elsewhere("son", AskLanguage::En));
    EXPECT_FALSE(stopped_elsewhere("son", AskLanguage::Es));
}

TEST(QuestionWords, TrimmedPiecesWithTheirSpans) {
    // The end is exclusive and leaves out the punctuation trimmed from the piece, so the comma at
    // 5 belongs to no word.
    EXPECT_EQ(question_words("Hello, world!"),
              (std::vector<QuestionWord>{{0, 5, "Hello"}, {7, 12, "world"}}));
    // Punctuation is trimmed at the edges and kept inside, so the hyphen and apostrophe stay. The
    // dash standing alone trims to nothing and gives no word.
    EXPECT_EQ(question_words(" (to-do's) \u2014 "), (std::vector<QuestionWord>{{2, 9, "to-do's"}}));
    EXPECT_EQ(question_words(""), std::vector<QuestionWord>{});
}

}  // namespace
