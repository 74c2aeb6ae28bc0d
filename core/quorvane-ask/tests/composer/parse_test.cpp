/*
 * Checks how parse turns a model's reply into an AskAnswer: plain text, citations with their
 * source notes, follow-up questions, evidence and clarifying choices. Numbers in a reply count
 * from 1 into the notes passed beside it, so most tests build a small list and refer to it by
 * position. attach_hedge_recovery runs afterwards on a parsed answer and adds notes it did not
 * cite. The last test feeds in random and oversized replies and checks only limits and ranges.
 */
#include "quorvane_ask/composer/parse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "composer/evidence.hpp"
#include "note_fixture.hpp"
#include "quorvane_ask/composer/note_lines.hpp"

namespace {

using namespace composer_test;
using quorvane_ask::AskAnswer;
using quorvane_ask::composer::parse::attach_hedge_recovery;
using quorvane_ask::composer::parse::parse;

// Note n sits at index n - 1 and reads "note n", so a quote such as "note 1" matches its entry.
std::vector<Entry> notes(int count) {
    std::vector<Entry> out;
    for (int n = 1; n <= count; ++n) {
        out.push_back(entry(n, "note " + std::to_string(n), EntryKind::Note, july(5)));
    }
    return out;
}

std::vector<std::uint32_t> cited(const AskAnswer& answer) {
    std::vector<std::uint32_t> out;
    for (const auto& c : answer.citations) out.push_back(c.number);
    return out;
}

TEST(ReplyParse, CitationsAndFollowUpsKeepEachNumberOnceInRange) {
    const auto three = notes(3);
    // The second 2 is a repeat and 9 is beyond the three notes, which leaves 2 and 1 in the order
    // cited. Among the follow-ups, Q1 repeats q1 in another case, and "add x" is dropped as well.
    const AskAnswer a = parse("answer\nCITATIONS: 2, 1, 2, 9\nFOLLOW-UPS: q1 | add x | Q1", three);
    EXPECT_EQ(a.text, "answer");
    EXPECT_EQ(cited(a), (std::vector<std::uint32_t>{2, 1}));
    ASSERT_EQ(a.sources.size(), 2u);
    // Sources follow the citations, not the notes, so the first is note 2 at index 1.
    EXPECT_EQ(a.sources[0].id, three[1].id);
    EXPECT_EQ(a.follow_ups, std::vector<std::string>{"q1"});
}

TEST(ReplyParse, Readings) {
    struct Case {
        const char* reply;
        int notes;
        const char* text;
        std::vector<std::uint32_t> citations;
    };
    // A label counts only when it fits its place. "CITATIONS: none" with nothing before it stays
    // as the text, and so does the word "citations" inside a sentence. JSON replies are read too:
    // a number given as a string is accepted, true is skipped, and an answer that breaks off keeps
    // what arrived. In the last row the blank line ends the evidence, so "[2]" starts the answer.
    const Case cases[] = {
        {"answer\nCITATIONS: none", 3, "answer", {}},
        {"CITATIONS: none", 3, "CITATIONS: none", {}},
        {"It is on Monday. Citations: [1] [2]", 3, "It is on Monday.", {1, 2}},
        {"We discussed citations in general", 3, "We discussed citations in general", {}},
        {R"({"answer":"from json","citations":[1,"2",true]})", 2, "from json", {1, 2}},
        {R"({"answer":"cut off he)", 2, "cut off he", {}},
        {"answer\nCLARIFY: none", 2, "answer\nCLARIFY: none", {}},
        {"EVIDENCE: [1] \"note 1\" — it\nThe answer", 2, "The answer", {}},
        {"EVIDENCE: [1] \"note 1\" — it\n\n[2] \"note 2\" - other",
         2,
         "[2] \"note 2\" - other",
         {}},
    };
    for (const Case& c : cases) {
        const AskAnswer a = parse(c.reply, notes(c.notes));
        EXPECT_EQ(a.text, c.text) << c.reply;
        EXPECT_EQ(cited(a), c.citations) << c.reply;
        EXPECT_FALSE(a.clarify) << c.reply;
    }
}

TEST(ReplyParse, EvidenceContinuationLineIsASecondLine) {
    // Without a blank line between them, the numbered line continues the evidence and stays out of
    // the text.
    const AskAnswer a =
        parse("EVIDENCE: [1] \"note 1\" — it\n[2] \"note 2\" - other\nThe answer", notes(2));
    EXPECT_EQ(a.text, "The answer");
    EXPECT_EQ(a.evidence.size(), 2u);
}

TEST(ReplyParse, ClarifyChoices) {
    struct Case {
        const char* reply;
        std::size_t choices;
    };
    // A single choice is no choice, so it gives none, while five are cut to four. The question is
    // kept in each case.
    for (const Case& c : {Case{"CLARIFY: Which? | a | b", 2}, Case{"CLARIFY: Which? | a", 0},
                          Case{"CLARIFY: Which? | a | b | c | d | e", 4}}) {
        const AskAnswer a = parse(c.reply, notes(1));
        ASSERT_TRUE(a.clarify) << c.reply;
        EXPECT_EQ(a.text, "Which?");
        EXPECT_EQ(a.clarify_options.size(), c.choices) << c.reply;
    }
}

TEST(ReplyParse, FollowUpsDroppedUnderTheRefusalAndForNone) {
    // Using the refusal text for the same language makes the reply match it exactly, which is what
    // suppresses the follow-up.
    const std::string refusal = quorvane_ask::refusal_text(quorvane_ask::RefusalKind::NotFound,
                                                           quorvane_ask::AskLanguage::En);
    EXPECT_TRUE(parse(refusal + "\nFOLLOW-UPS: what else?", notes(1)).follow_ups.empty());
    const AskAnswer none = parse("answer\nFOLLOW-UPS: none | NONE", notes(1));
    EXPECT_TRUE(none.follow_ups.empty());
    EXPECT_EQ(none.text, "answer");
}

TEST(ReplyParse, HedgeRecoveryTakesThreeUncitedNotes) {
    const auto five = notes(5);
    AskAnswer answer = parse("answer\nCITATIONS: 2", five);
    // Note 2 is cited and skipped, so notes 1, 3 and 4 are taken in list order. Note 5 is left out
    // by the limit of three.
    const AskAnswer recovered = attach_hedge_recovery(answer, five, 0);
    ASSERT_EQ(recovered.possibly_related.size(), 3u);
    EXPECT_EQ(recovered.possibly_related[0].id, five[0].id);
    EXPECT_EQ(recovered.possibly_related[1].id, five[2].id);
    EXPECT_EQ(recovered.possibly_related[2].id, five[3].id);
    // The last argument has to be 0 for notes to be attached; with 1 the same answer gets none.
    EXPECT_TRUE(attach_hedge_recovery(answer, five, 1).possibly_related.empty());
    // A clarifying question also blocks recovery, even with the argument at 0.
    answer.clarify = "which?";
    EXPECT_TRUE(attach_hedge_recovery(answer, five, 0).possibly_related.empty());
}

// Replies are untrusted: random and cut protocol text never breaks the
// invariants the page relies on.
TEST(ReplyParse, FuzzedRepliesKeepTheInvariants) {
    // The pieces mix complete lines, lines that break off, JSON fragments, invalid UTF-8 and a
    // 9,000-character run, so that joining them produces labels in unexpected places.
    const std::vector<std::string> pieces = {"EVIDENCE: [1] \"note 1\" — x\n",
                                             "[2] \"note",
                                             "CITATIONS: 1, 3, 2, 2\n",
                                             "FOLLOW-UPS: a | b | c | d | e\n",
                                             "CLARIFY: q | a | b\n",
                                             "{\"answer\":\"x{\\\"}\"",
                                             "Citations: [1]",
                                             "\xff\xfe",
                                             "Bob met Alice 12 times. ",
                                             "\n",
                                             " | ",
                                             std::string(9000, 'z'),
                                             "\"citations\":[4,",
                                             "—",
                                             "👍🏽 Zed"};
    std::mt19937 random(72);
    const auto four = notes(4);
    for (int round = 0; round < 400; ++round) {
        std::string reply;
        // A count of 0 is possible, so the empty reply is covered as well.
        const int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) reply += pieces[random() % pieces.size()];
        // The extra 1 lets the cut keep the whole reply. It falls on a byte, so it may split a
        // character.
        reply = reply.substr(0, random() % (reply.size() + 1));
        const AskAnswer a = parse(reply, four);
        EXPECT_LE(a.evidence.size(), 3u);
        EXPECT_LE(a.follow_ups.size(), 3u);
        std::set<std::uint32_t> seen;
        for (const auto& c : a.citations) {
            EXPECT_TRUE(c.number >= 1 && c.number <= 4);
            // insert reports false for a number already in the set, which catches a repeated
            // citation.
            EXPECT_TRUE(seen.insert(c.number).second);
        }
        // Spans count graphemes, so their end is compared with the grapheme count. The byte length
        // would be larger for text with emoji and let a bad span pass.
        const std::size_t graphemes =
            quorvane_ask::composer::prompt::Graphemes::make(a.text).count();
        for (const auto& span : a.unverified_spans) {
            EXPECT_LT(span.start, span.end);
            EXPECT_LE(span.end, graphemes);
        }
    }
    // Thousands of empty choices must not push either list over its limit, three follow-ups or
    // four options.
    std::string separators;
    for (int k = 0; k < 10000; ++k) separators += " | ";
    EXPECT_LE(parse("answer\nFOLLOW-UPS: " + separators, four).follow_ups.size(), 3u);
    EXPECT_FALSE(parse("CLARIFY: q" + separators, four).clarify_options.size() > 4);
}

}  // namespace
