// The detectors that run before every route: typed commands, requests that
// are not about the notes, and questions about the notebook itself; with
// the question text they share and the topic taken out of a match.
#include "quorvane_ask/planner/v2_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "planner/v2_patterns.hpp"

namespace {

using namespace quorvane_ask::planner;
using quorvane_ask::Regex;

// The text is lower-cased, then spaces and straight quotes come off both ends, opening marks off
// the front and closing marks off the back. A curly quote is not trimmed and so shields what is
// inside it: the "!" in the second row survives. Text made only of such marks ends up empty.
TEST(Anchored, TrimsStraightQuotesAndClosingMarksOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\u00bfCu\u00e1ntas notas tengo?", "cu\u00e1ntas notas tengo"},
        {"\u201cHello!\u201d", "\u201chello!\u201d"},
        {" \"'\u00a1\u00bf \t?!.\u3002\uff01\uff1f'\" ", ""},
        {"\u00a1hola!\u00a1", "hola!\u00a1"},  // "¡" is trimmed only in front
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(v2::anchored(c.in), c.out) << c.in;
}

TEST(FirstCapture, SkipsAGroupOfOnlyPunctuation) {
    v2::CompiledList patterns;
    // The optional parts are non-capturing groups, so the topic is the first capture in each
    // pattern.
    for (const char* source : {"^about (.*?)$", "^(?:x)?what (?:about )?(.+)$", "^never (.)$"}) {
        patterns.push_back(*Regex::compile(source));
    }
    // "?!" matches the first pattern but is empty once its marks are trimmed, so the search moves
    // on, and no other pattern fits. A capture with real words is returned without the marks and
    // spaces around it.
    EXPECT_EQ(v2::first_capture(patterns, "about ?!"), std::nullopt);
    EXPECT_EQ(v2::first_capture(patterns, "what about  \u00bf the roof? "), "the roof");
    EXPECT_EQ(v2::first_capture(patterns, "about , the roof ."), "the roof");
    EXPECT_EQ(v2::first_capture(patterns, "never x"), "x");
    EXPECT_EQ(v2::first_capture({}, "anything"), std::nullopt);
}

TEST(Alternation, LongestFirstAndLiteral) {
    // Where branches are tried from left to right, a leading "la" would match before "la semana"
    // could. Spaces in a phrase become \s*, so the words match however they are spaced, or with no
    // space between them.
    EXPECT_EQ(v2::alternation({"la", "la semana", "semana pasada"}),
              "(?:semana\\s*pasada|la\\s*semana|la)");
    // Phrases are escaped: the dot matches only a dot, and the lone "(" would otherwise open a
    // group that is never closed.
    const Regex dot = *Regex::compile(v2::alternation({"a.b", "(c"}));
    EXPECT_TRUE(dot.find("xa.b"));
    EXPECT_FALSE(dot.find("axb"));
    EXPECT_TRUE(dot.find("(c"));
    // An empty list must give a pattern that matches nothing. An empty group would match every
    // text, including the empty one.
    const Regex never = *Regex::compile(v2::alternation({}));
    for (const char* text : {"", " ", "\n", "anything"}) EXPECT_FALSE(never.find(text)) << text;
}

struct Typed {
    // A result of std::nullopt means the question is no typed command and is left to the later
    // routes.
    const char* question;
    std::optional<plan::TypedCommand> result;
};

TEST(TypedCommand, ReadsTheLeadOnLowerCaseAndKeepsTheTypedText) {
    using K = TypedKind;
    const Typed cases[] = {
        {"Remind me to call Mum", plan::TypedCommand{"call Mum", K::Reminder}},
        {"  REMIND ME TO CALL MUM", plan::TypedCommand{"CALL MUM", K::Reminder}},
        {"remind me to call Mum.", plan::TypedCommand{"call Mum.", K::Reminder}},
        {"note to self: buy milk", plan::TypedCommand{"buy milk", K::Note}},
        {"add a note \u2014 buy milk", plan::TypedCommand{"buy milk", K::Note}},
        {"remind me to - call mum", plan::TypedCommand{"call mum", K::Reminder}},
        {"add a reminder: call Ana", plan::TypedCommand{"call Ana", K::Reminder}},
        {"recu\u00e9rdame que llame a Ana", plan::TypedCommand{"llame a Ana", K::Reminder}},
        {"\u63d0\u9192\u6211\u660e\u5929\u5f00\u4f1a",
         plan::TypedCommand{"\u660e\u5929\u5f00\u4f1a", K::Reminder}},
        {"\u5f85\u529e\uff1a\u4e70\u725b\u5976", plan::TypedCommand{"\u4e70\u725b\u5976", K::Todo}},
        {"Add a TODO :-: fix the gate ", plan::TypedCommand{"fix the gate", K::Todo}},
        {"remind me to", std::nullopt},
        {"remind me to ", std::nullopt},
        {"remind me to ---", std::nullopt},
        {"remind me what the plumber said", std::nullopt},
        {"todo:buy milk", std::nullopt},
        {"", std::nullopt},
        {"\U0001F44D\U0001F3FD remind me to x", std::nullopt},
    };
    for (const Typed& c : cases) EXPECT_EQ(v2::typed_command(c.question), c.result) << c.question;
}

TEST(TypedCommand, KeepsALongCaptureWhole) {
    // A size limit or a repeat bound in the pattern would show up here as a shortened text or a
    // failed match.
    const auto got = v2::typed_command("remind me to " + std::string(10000, 'x'));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text.size(), 10000u);
}

// Leading spaces and straight quotes are skipped before the prefix is compared. A request further
// into the sentence does not count, so "can you write me a poem" passes through. The curly
// apostrophe in "What’s" is still read as part of the prefix.
TEST(NotAboutNotes, OnlyTheStartCounts) {
    const struct {
        const char* question;
        bool refused;
    } cases[] = {
        {"Write me a poem", true},
        {"\"translate this\"", true},
        {"  'Tell me a joke'", true},
        {"What\u2019s the capital of Peru?", true},
        {"\u5e2e\u6211\u5199\u4e00\u5c01\u4fe1", true},
        {"translate", false},  // the prefix needs its space
        {"my translate app note", false},
        {"can you write me a poem", false},
        {"\u201ctranslate this\u201d", false},  // curly quotes are not skipped
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(v2::not_about_notes(c.question), c.refused) << c.question;
}

TEST(Notebook, WholeAnchoredQuestionsInTheFixedMeasureOrder) {
    using M = NotebookMeasure;
    // The whole question has to fit: "when did i start the kitchen renovation" opens like a
    // Started question but is about a topic. The last rows count notes in Chinese, Japanese and
    // Korean and get no measure.
    const struct {
        const char* question;
        std::optional<M> measure;
    } cases[] = {
        {"How many notes do I have?", M::Total},
        {"\u00bfCu\u00e1ntas notas tengo?", M::Total},
        {"When did I start using Quorvane?", M::Started},
        {"what's my first note", M::Started},
        {"what are my categories", M::Categories},
        {"  \"What are my categories?!\" ", M::Categories},
        {"when did i start the kitchen renovation", std::nullopt},
        {"\u6211\u6709\u591a\u5c11\u6761\u7b14\u8bb0\uff1f", std::nullopt},
        {"\u30e1\u30e2\u306f\u4f55\u4ef6\u3042\u308a\u307e\u3059\u304b\uff1f", std::nullopt},
        {"\uba54\ubaa8\uac00 \uba87 \uac1c \uc788\uc5b4?", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(v2::notebook(c.question), c.measure) << c.question;
}

TEST(Detectors, AnyTextGetsAnAnswer) {
    // The length is given because the text starts with a NUL; without it the string would be built
    // as empty.
    std::string odd("\0\x01\x7f", 3);
    // Thousands of emoji with modifiers and full-width marks make a long text of multi-byte
    // characters, on which each detector still has to finish and find nothing.
    for (int i = 0; i < 3000; ++i) odd += "\U0001F44D\U0001F3FD\uff01 ";
    EXPECT_FALSE(v2::typed_command(odd));
    EXPECT_FALSE(v2::not_about_notes(odd));
    EXPECT_FALSE(v2::notebook(odd));
    // All the question marks and the space before them are trimmed, leaving "how many notes",
    // which is still a Total question.
    EXPECT_EQ(v2::notebook("how many notes " + std::string(10000, '?')), NotebookMeasure::Total);
}

}  // namespace
