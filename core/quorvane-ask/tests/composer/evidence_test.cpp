/*
 * Follows evidence lines from a reply through parse into the answer's quotes and unverified spans.
 * A quote is checked against the text of the note it numbers. Names and numbers in the answer that
 * the notes do not bear out are then marked by position.
 */
#include "composer/evidence.hpp"

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace {

using namespace composer_test;
using quorvane_ask::AskAnswer;
using quorvane_ask::composer::parse::parse;

// The claim cases depend on these details: the due date lets "14" pass, while "15" is marked.
const std::vector<Entry>& notebook() {
    static const std::vector<Entry> notes = [] {
        Entry first = entry(1, "Call \"Dana\" about the roof on Friday", EntryKind::Todo, july(5));
        first.dueDate = july(14);
        return std::vector<Entry>{first, entry(2, "Budget is 400 euros", EntryKind::Note, july(6))};
    }();
    return notes;
}

// Note 0 does not exist, so its line is dropped before the limit applies. Of the four left,
// "roof", "400" and "Friday" are kept.
TEST(Evidence, AtMostThreeLinesAndNoteZeroTakesNoPlace) {
    const AskAnswer a = parse(
        "EVIDENCE: [0] \"x\" — a\nEVIDENCE: [1] \"roof\" — a\nEVIDENCE: [2] \"400\" — b\n"
        "EVIDENCE: [1] \"Friday\" — c\nEVIDENCE: [2] \"euros\" — d\nIt is fine.\nCITATIONS: 1",
        notebook());
    ASSERT_EQ(a.evidence.size(), 3u);
    EXPECT_EQ(a.evidence[0].number, 1u);
    EXPECT_EQ(a.evidence[2].quote, "Friday");
}

// Curly and straight quote marks compare equal, as do runs of white space, but a lower-case "call"
// fails. A date annotation is removed from the quote before it is stored.
TEST(Evidence, QuotesVerifyAcrossQuotesAndSpacingButNotCase) {
    struct Case {
        const char* quote;
        bool verified;
    };
    for (const Case& c : {Case{"Call “Dana”  about\tthe roof", true}, Case{"call \"Dana\"", false},
                          Case{"the roof (= Sun, Jul 5, 2026)", true}}) {
        const AskAnswer a = parse(
            std::string("EVIDENCE: [1] «") + c.quote + "» — x\nOk.\nCITATIONS: 1", notebook());
        ASSERT_EQ(a.evidence.size(), 1u) << c.quote;
        EXPECT_EQ(a.evidence[0].verified, c.verified) << c.quote;
        EXPECT_EQ(a.evidence[0].quote.find("(="), std::string::npos);
    }
}

TEST(Evidence, LineBreaksAndAnnotationsCompareAsSpacing) {
    using quorvane_ask::composer::evidence::quoted_words;
    EXPECT_EQ(quoted_words(" a\r\n\u2028b ‘c’ (= Sun, Jul 5, 2026)"), "a b 'c'");
}

TEST(Evidence, ClaimSpans) {
    struct Case {
        const char* answer;
        std::vector<quorvane_ask::composer::ClaimSpan> spans;
        std::vector<std::string> terms;
    };
    // Spans are half-open and count graphemes. The emoji with its skin tone is two code points but
    // one position, so Morgan starts at 6. A repeated name gives two spans but one term.
    const Case cases[] = {
        {"Ask Morgan today.", {{4, 10}}, {"Morgan"}},
        {"Ask Morgan, then Morgan again.", {{4, 10}, {17, 23}}, {"Morgan"}},
        {"Call Dana on Friday, by the 14 or 2026. I am OK.", {}, {}},
        {"Ok. 👍🏽 Morgan came.", {{6, 12}}, {"Morgan"}},
        {"Morgan said 15.", {{12, 14}}, {"15"}},
    };
    for (const Case& c : cases) {
        const AskAnswer a = parse(
            std::string("EVIDENCE: [1] \"roof\" — x\n") + c.answer + "\nCITATIONS: 1", notebook());
        EXPECT_EQ(a.unverified_spans, c.spans) << c.answer;
        EXPECT_EQ(a.unverified_terms, c.terms) << c.answer;
    }
    // Without an evidence line nothing is marked, though neither Morgan nor 99 is in the notes.
    EXPECT_TRUE(parse("Ask Morgan 99.\nCITATIONS: 1", notebook()).unverified_spans.empty());
}

}  // namespace
