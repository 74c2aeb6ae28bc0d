// The planner's text rules: canonical text, content words, whole-phrase
// spans and grapheme stepping, on the shipped documents.
#include "planner/normalize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quorvane_ask::planner::normalize;
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

const std::string kThumbsUp = "\U0001F44D\U0001F3FD";  // one grapheme of eight bytes

// The rows pin two steps that interact: some quote marks fold to a straight apostrophe, and a
// shorthand is replaced only if no word character touches it. In "tmrw's list" the apostrophe ends
// the word, so tmrw becomes tomorrow and the 's stays. U+201B and U+FF07 keep their form yet still
// bound the word.
TEST(Normalized, LowerCasesFoldsAndRewritesWholeWordsOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Anything due TMR?", "anything due tomorrow?"},
        {"What\u2019s up 2day", "what's up today"},
        {"tmrw's list", "tomorrow's list"},
        {"tmrx", "tmrx"},
        {"xtmr", "xtmr"},
        {"tmr_x", "tmr_x"},  // the underscore is a word character of the pattern
        {"tmr\u660e\u5929", "tmr\u660e\u5929"},  // so is a CJK letter
        {"\u00b4tdy`", "'today'"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"\u0130", "i\u0307"},                                     // one becomes two
        {"\u201btmr\uff07", "\u201btomorrow\uff07"},               // no other quote folds
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.in;
    // Names get the lower case and the quote folding but not the shorthand rewrite, so TMR ends as
    // tmr, and the outer spaces stay.
    EXPECT_EQ(normalized_name("  Work\u2019s TMR "), "  work's tmr ");
}

TEST(Normalized, AnyTextGetsAnAnswer) {
    // The explicit length of 6 keeps the embedded NUL; a plain C string would end after the a.
    std::string nul("a\0tmr\x01", 6);
    EXPECT_EQ(normalized(nul), std::string("a\0tomorrow\x01", 11));
    std::string long_text;
    for (int i = 0; i < 2500; ++i) long_text += "TMR ";
    // Four bytes, TMR and a space, grow to the nine of tomorrow and a space, so 2500 repeats give
    // 22500 bytes.
    EXPECT_EQ(normalized(long_text).size(), 2500u * 9);
    EXPECT_EQ(normalized(kThumbsUp + "\uff01\uff1f"), kThumbsUp + "\uff01\uff1f");
    EXPECT_EQ(normalized("\xff\xfeTMR"),
              "\ufffd\ufffdtomorrow");  // ill-formed bytes read as U+FFFD
}

// An apostrophe or hyphen splits a word before the stop-word check: What's gives what, which is
// dropped, and s, which stays. Survivors are lower-cased and joined by one space.
TEST(ContentWords, DropsEnglishStopWordsOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"What's on my list for Friday?", "s friday"},
        {"\u00bfQu\u00e9 hay?", "qu\u00e9 hay"},
        {"the of a", ""},
        {"e-mail the Plumber", "e mail plumber"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(content_words(c.in), c.out) << c.in;
}

TEST(HasContentWords, CountsLongEnoughWordsOutsideTheExclusions) {
    const struct {
        const char* in;
        std::set<std::string> excluded;
        bool has;
    } cases[] = {
        {"show me x", {}, false},
        {"show me notes", {}, false},  // a generic category word
        {"qu\u00e9 hay", {}, true},
        {"ski trip", {"ski"}, true},
        {"ski trip", {"ski", "trip"}, false},
        {"show me \u1100\u1161", {}, false},  // two letters, one grapheme
        {"", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_content_words(c.in, c.excluded), c.has) << c.in;
}

TEST(Tokens, AreTheAlphanumericRunsAsASet) {
    EXPECT_EQ(tokens("a-b a"), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(tokens(""), std::set<std::string>{});
    EXPECT_EQ(tokens("Don't \u0663\u0664x"), (std::set<std::string>{"Don", "t", "\u0663\u0664x"}));
}

// Spans are half-open byte ranges. In "last week, weekend" the week at 5 ends at 9 before a comma
// and passes, while the one at 11 is followed by e and fails. The Chinese phrase follows three
// characters of three bytes each, hence 9 to 15, and needs no space around it.
TEST(WholePhraseSpans, NeedBoundariesBesideSpacedWordCharactersOnly) {
    const struct {
        std::string phrase;
        std::string text;
        Spans spans;
    } cases[] = {
        {"week", "last week, weekend", {{5, 9}}},
        {"", "anything", {}},
        {"aa", "aaa", {}},  // the occurrence at 0 fails on its right; the search resumes at 2
        {"2", "12 2", {{3, 4}}},
        {"\u4e88\u5b9a", "\u660e\u65e5\u306e\u4e88\u5b9a\u306f", {{9, 15}}},
        {"today", "today\u7684", {{0, 5}}},
        {" due", "x due", {{1, 5}}},
        {"cafe\u0301", "my cafe\u0301s", {}},  // the last grapheme starts with "e"
        {"e", kThumbsUp + "e", {{8, 9}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole_phrase_spans(c.phrase, c.text), c.spans) << c.phrase << " in " << c.text;
        EXPECT_EQ(contains_whole_phrase(c.phrase, c.text), !c.spans.empty());
    }
}

TEST(Graphemes, StepByClustersAndStopAtTheEnds) {
    const std::string thumbs_x = kThumbsUp + "x";
    EXPECT_EQ(advance_graphemes(thumbs_x, 0, 1), 8u);
    EXPECT_EQ(advance_graphemes(thumbs_x, 0, 5), thumbs_x.size());
    EXPECT_EQ(advance_graphemes(thumbs_x, 8, 0), 8u);
    EXPECT_EQ(retreat_graphemes("ab", 2, 5), 0u);
    EXPECT_EQ(retreat_graphemes(thumbs_x, 9, 1), 8u);
    EXPECT_EQ(retreat_graphemes(thumbs_x, 9, 2), 0u);
    // prev_char gives the first code point of the cluster before the offset, here the emoji and
    // not the modifier that directly precedes byte 8.
    EXPECT_EQ(prev_char(thumbs_x, 8), U'\U0001F44D');
    EXPECT_EQ(prev_char("ab", 0), std::nullopt);
    EXPECT_EQ(first_char(""), std::nullopt);
    EXPECT_EQ(grapheme_count("\u6709\u4ec0\u4e48"), 3u);
    EXPECT_EQ(grapheme_count(kThumbsUp + "\r\n"), 2u);
    const std::string flags =
        "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";  // two flags, pairs of regional letters
    // A regional letter takes four bytes and a flag eight, so one step back from 16 must land on
    // 8; landing on 12 would cut a flag in half.
    EXPECT_EQ(retreat_graphemes(flags, flags.size(), 1), 8u);
    EXPECT_EQ(prev_char(flags, flags.size()), U'\U0001F1EB');
    EXPECT_EQ(advance_graphemes(flags, 0, 1), 8u);
}

// The Thai digit U+0E51 lies in an unspaced range but is not alphabetic, so it fails. The Thai
// letter U+0E01 passes even with a Latin x behind it, because the first character decides.
TEST(UnspacedToken, NeedsAnAlphabeticFirstCharacterInAnUnspacedRange) {
    const struct {
        const char* text;
        bool unspaced;
    } cases[] = {
        {"\u4e88\u5b9a", true}, {"\uc77c\uc815", true}, {"\u0e51", false}, {"", false},
        {"note", false},        {"\u0e01x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_unspaced_token(c.text), c.unspaced) << c.text;
}

TEST(SortLongestFirst, CountsGraphemesAndKeepsTies) {
    std::vector<std::string> items{"ab", "cd", "abc"};
    sort_longest_first(items);
    EXPECT_EQ(items, (std::vector<std::string>{"abc", "ab", "cd"}));
    // The accented pair is 6 bytes but 2 graphemes, and the Chinese item 9 bytes but 3. A
    // byte-based order would put the Chinese item first; by graphemes it ties with abc and stays
    // behind it.
    std::vector<std::string> mixed{"abc", "e\u0301e\u0301", "\u6709\u4ec0\u4e48", "abcd"};
    sort_longest_first(mixed);
    EXPECT_EQ(mixed,
              (std::vector<std::string>{"abcd", "abc", "\u6709\u4ec0\u4e48", "e\u0301e\u0301"}));
}

TEST(TrimmedToAlphanumeric, DropsMarksAtBothEnds) {
    EXPECT_EQ(trimmed_to_alphanumeric("\u00bf\"caf\u00e9?!\""), "caf\u00e9");
    EXPECT_EQ(trimmed_to_alphanumeric("--"), "");
    EXPECT_EQ(is_apostrophe(U'\''), true);
    // U+02BC looks like an apostrophe but is a letter in Unicode, and it is not accepted.
    EXPECT_EQ(is_apostrophe(U'\u02bc'), false);
}

}  // namespace
