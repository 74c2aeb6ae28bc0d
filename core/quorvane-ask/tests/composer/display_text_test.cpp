/*
 * Checks what a reader sees of a reply while it is still arriving. display_text takes the whole
 * text so far, and DisplayStream takes it in pieces and keeps its state between pushes. Both must
 * hide protocol lines, including a last line that could still turn into one. Fixed cases pin the
 * rules, and seeded random replies compare the two routes.
 */
#include <gtest/gtest.h>

#include <random>

#include "quorvane_ask/composer/parse.hpp"

namespace {

using quorvane_ask::composer::parse::display_text;

TEST(DisplayText, HidesProtocolLines) {
    struct Case {
        const char* reply;
        const char* shown;
    };
    // A tail that is still a prefix of a protocol label is held back, whatever its case: "Clar"
    // may become CLARIFY, so nothing shows, while "Clara" cannot and appears at once. After an
    // evidence line, an opening "[2" is held back in the same way, as it may continue the
    // evidence.
    const Case cases[] = {
        {"", ""},
        {"EVIDENCE: [1] \"a\" — b\nEVIDENCE: [2", ""},
        {"EVIDENCE: [1] \"a\" — b\n[2", ""},
        {"EVIDENCE: [1] \"a\" — b\nThe ans", "The ans"},
        {"C", ""},
        {"Cla", ""},
        {"Clar", ""},
        {"Clara", "Clara"},
        {"Clara is here\nCIT", "Clara is here"},
        {"Answer\nCITATIONS: 1\nFOLLOW-UPS: a | b", "Answer"},
        {"Answer\nCLAR", "Answer"},
        {"CLARIFY: Which one? | a | b", "Which one?"},
        {"\n\nPlain answer\nwith two lines\n", "\n\nPlain answer\nwith two lines\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_text(c.reply), c.shown) << c.reply;
}

TEST(DisplayText, FuzzedPrefixesShowPartOfTheReply) {
    const char* pieces[] = {
        "EVIDENCE: [1] \"q\" — f\n", "[2] \"",   "CITATIONS: 1\n", "C", "\n", "FOLLOW-UPS: a | b",
        "CLARIFY: x | y | z\n",      "\xe2\x80", "text ",          "*"};
    // A fixed seed gives the same replies on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string reply;
        for (int k = 0; k < 8; ++k) reply += pieces[random() % std::size(pieces)];
        // Cuts fall on bytes, so a prefix may end inside a multi-byte character.
        for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
            EXPECT_LE(display_text(reply.substr(0, cut)).size(), cut + 1);
        }
    }
}

}  // namespace

namespace {

// The stream fed one character at a time agrees with the whole-reply
// function on every prefix.
TEST(DisplayText, TheStreamAgreesWithTheWholeReplyOnEveryPrefix) {
    const char* pieces[] = {"EVIDENCE: [1] \"q\" — f\n",
                            "[2] \"x\" - y\n",
                            "[",
                            "2",
                            "]",
                            "CITATIONS: 1\n",
                            "C",
                            "CLAR",
                            "\n",
                            "  ",
                            "FOLLOW-UPS: a | b",
                            "CLARIFY: x | y | z",
                            "Clara ",
                            "text ",
                            "*",
                            "Evidence",
                            ":",
                            "\"",
                            "none"};
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        std::string reply;
        const int count = 1 + static_cast<int>(random() % 10);
        for (int k = 0; k < count; ++k) reply += pieces[random() % std::size(pieces)];
        // Each reply needs a new stream, since earlier pushes shape later results.
        quorvane_ask::composer::parse::DisplayStream stream;
        for (std::size_t cut = 1; cut <= reply.size(); ++cut) {
            const std::string prefix = reply.substr(0, cut);
            // push returns all the text shown so far, not just what the new byte added, so it can
            // be compared with display_text of the prefix.
            ASSERT_EQ(std::string(stream.push(reply.substr(cut - 1, 1))), display_text(prefix))
                << prefix;
        }
    }
}

}  // namespace

namespace {

TEST(DisplayText, LongAndMalformedRepliesStayInsideTheReply) {
    std::string separators;
    for (int k = 0; k < 10000; ++k) separators += " | ";
    // These cover invalid UTF-8 bytes inside a quote, ten thousand separators, a bracket that does
    // not close and JSON that breaks off.
    const std::string replies[] = {
        "EVIDENCE: [1] \"" + std::string(9000, 'q') + "\xff\xfe\" — x\n" + std::string(9000, 'a'),
        "CLARIFY: which?" + separators, "answer\nFOLLOW-UPS: " + separators,
        "[" + std::string(9000, '7'), "{\"answer\":\"a}{\\\"\",\"citations\":[" + separators};
    for (const std::string& reply : replies) {
        quorvane_ask::composer::parse::DisplayStream stream;
        const std::string whole = display_text(reply);
        EXPECT_LE(whole.size(), reply.size());
        // Here the whole reply goes in as one push, the opposite extreme to feeding single bytes.
        EXPECT_EQ(std::string(stream.push(reply)), whole);
    }
}

}  // namespace
