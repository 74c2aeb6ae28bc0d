// Follow-up questions and the recap strippers.
#include "planner/conversation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "planner/normalize.hpp"
#include "planner/phrases.hpp"

namespace {

using namespace quorvane_ask::planner;

// Each match becomes one space and the spaces around it stay. That is why "summarize my week"
// turns into two spaces and "my week".
std::string stripped(const quorvane_ask::Regex& stripper, const std::string& text) {
    return stripper.replace_all(text, " ");
}

TEST(PointsBack, DeixisWordsAndFollowUpLeads) {
    // A lead must end at a word boundary: "and the roof?" counts, while "android", "sofa" and
    // "itinerary" merely begin with the letters of "and", "so" and "it".
    const struct {
        const char* text;
        bool back;
    } cases[] = {
        {"what about tuesday", true},
        {"and the roof?", true},
        {"android updates", false},
        {"sofa delivery", false},
        {"is it done", true},
        {"itinerary for rome", false},
        {"why", true},
        {"(those)", true},
        {"", false},
        {"What about tuesday", false},  // callers pass normalised text
    };
    for (const auto& c : cases) EXPECT_EQ(points_back_at_conversation(c.text), c.back) << c.text;
}

TEST(NotedRecap, ExcludedTokensLeaveNoContent) {
    const auto& excluded = noted_recap_excluded_tokens();
    for (const char* word :
         {"did", "i", "note", "noted", "last", "week", "yesterday", "weekend", "couple"}) {
        EXPECT_TRUE(excluded.count(word)) << word;
    }
    // After normalisation, each word of this question is either excluded or carries no content.
    // Naming the roof is enough to change the result.
    EXPECT_FALSE(normalize::has_content_words(normalize::normalized("what did I note last week?"),
                                              excluded));
    EXPECT_TRUE(normalize::has_content_words("what did i note about the roof", excluded));
}

TEST(Strippers, TakeAtMostThreeTailLettersOfAnyScript) {
    const auto& recap = recap_strippers();
    // Strippers run parallel to the phrase list, so recap[0] belongs to "summar", which the next
    // check pins down.
    ASSERT_EQ(recap.size(), phrases().recap_phrases.size());
    ASSERT_EQ(phrases().recap_phrases[0], "summar");
    EXPECT_EQ(stripped(recap[0], "summarize my week"), "  my week");
    EXPECT_EQ(stripped(recap[0], "a summary"), "a  ");
    // The tail takes "ize" and stops after three letters, leaving the "d".
    EXPECT_EQ(stripped(recap[0], "summarized"), " d");
    EXPECT_EQ(stripped(recap[0], "resummarize"), "re ");  // no boundary in front
    EXPECT_EQ(period_scoped_strippers().size(), phrases().period_scoped_recap_phrases.size());

    const std::vector<std::string> list = {"\u632f\u308a\u8fd4\u308a", "tl;dr", "catch up ", "2"};
    // The plain form also takes letters that follow the phrase, while the status form stops at the
    // phrase itself, as the two Japanese results show.
    const auto plain = strippers(list, StripperForm::Plain);
    const auto status = strippers(list, StripperForm::Status);
    const std::string after = "\u632f\u308a\u8fd4\u308a\u306e\u4f1a";
    EXPECT_EQ(stripped(plain[0], after), " ");  // the tail swallows the kana and the ideograph
    EXPECT_EQ(stripped(status[0], after), " \u306e\u4f1a");
    EXPECT_EQ(stripped(plain[1], "tl;drs!"), " !");
    // A phrase ending in a space or a digit takes no tail, so "now" and "nd" survive here and in
    // the next check.
    EXPECT_EQ(stripped(plain[2], "catch up now"), " now");
    EXPECT_EQ(stripped(plain[3], "2nd"), " nd");
}

}  // namespace
