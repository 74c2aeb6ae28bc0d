// The status word tables and columns, and the reader that tells scaffolding
// from a word that names an object.
#include "planner/status_columns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quorvane_ask::planner::status;
using Rows = std::vector<std::string>;

// Looks a column up by its language code. An unknown code records a failure without stopping the
// test and falls back to the first column, so the caller still gets a usable reference. That
// reference points into the container columns() hands out.
const Column& column(const std::string& language) {
    for (const Column& c : columns()) {
        if (c.language == language) return c;
    }
    ADD_FAILURE() << "no column " << language;
    return columns().front();
}

TEST(StatusWords, HangulParticlesTwoSyllablesFirstInDocumentOrder) {
    const auto& particles = hangul_particles();
    ASSERT_EQ(particles.size(), 27u);
    // The size assertion above ends the test early, so this slice of ten cannot run past the end.
    // The slice crosses a boundary: nine particles of two syllables, then 은, the first of one
    // syllable.
    const Rows head(particles.begin(), particles.begin() + 10);
    EXPECT_EQ(head,
              (Rows{"이랑", "으로", "에서", "에게", "한테", "하고", "까지", "부터", "이야", "은"}));
    EXPECT_EQ(particles.back(), "요");
}

TEST(StatusWords, OrdinalsAreWholeWords) {
    // The number and its suffix must touch and end as a word. "21st" is found, while "3rdly" fails
    // on the letters that follow and "3 rd" on the space between.
    const struct {
        const char* text;
        bool found;
    } cases[] = {{"the 3rd one", true}, {"21st", true},  {"le 2e", true}, {"o 1º dia", true},
                 {"3rdly", false},      {"3 rd", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(ordinals().find(c.text).has_value(), c.found) << c.text;
}

TEST(StatusWords, CategoryWordsOfTheScopedCategoryLongestFirst) {
    // "Garden" does not occur in the question, so its word stays out. "renovation" has ten letters
    // and comes before "home" with four, although the question says "home" first.
    const std::vector<quorvane_ask::AskCategoryRef> categories = {{"A", "Home Renovation", ""},
                                                                  {"B", "Garden", ""}};
    EXPECT_EQ(resolved_category_names("what's left in home renovation", categories),
              (Rows{"renovation", "home"}));
    EXPECT_EQ(resolved_category_names("what's left", categories), Rows{});
}

TEST(StatusColumns, OrderAndPreparedLists) {
    ASSERT_EQ(columns().size(), 9u);
    EXPECT_EQ(columns().front().language, "de");
    EXPECT_EQ(columns().back().language, "zh");

    const Column& en = column("en");
    EXPECT_TRUE(en.counters.empty());
    EXPECT_TRUE(en.measure_words.empty());
    EXPECT_TRUE(en.stop_chars.empty());
    EXPECT_TRUE(en.object_particles.empty());
    EXPECT_TRUE(en.noun_chars.empty());
    EXPECT_EQ(en.script, ColumnScript::Spaced);
    EXPECT_TRUE(en.looks_past_noun_heads);

    const Column& fr = column("fr");
    // A determiner of several words is kept as a row of words, and the elided "combien d" has a
    // row of its own. The set answers for single words such as "quels", so neither joined phrase
    // may turn up there.
    const std::vector<Rows>& words = fr.determiner_words;
    EXPECT_NE(std::find(words.begin(), words.end(), Rows{"combien", "de"}), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), Rows{"combien", "d"}), words.end());
    EXPECT_FALSE(fr.determiner_set.count("combien de"));
    EXPECT_FALSE(fr.determiner_set.count("combien d"));
    EXPECT_TRUE(fr.determiner_set.count("quels"));
    EXPECT_FALSE(fr.looks_past_noun_heads);

    EXPECT_EQ(column("zh").noun_chars, (std::vector<char32_t>{U'事', U'活'}));
    EXPECT_EQ(column("ja").noun_chars, (std::vector<char32_t>{U'件', U'数'}));
    EXPECT_EQ(column("ja").script, ColumnScript::Unspaced);
    EXPECT_EQ(column("ko").script, ColumnScript::Hangul);
    // Longer words come first: five letters, five, four, three.
    EXPECT_EQ(column("de").conjunctions, (Rows{"neben", "sowie", "oder", "und"}));
}

TEST(StatusColumns, CompoundsBlankedExceptInsideCategoryWords) {
    const Column& zh = column("zh");
    // The compound 工作 gives way to one space, not to nothing. In the next case the same two
    // characters open the category word 工作计划 and therefore stay.
    EXPECT_EQ(zh.without_compounds("工作完成了", {}), " 完成了");
    EXPECT_EQ(zh.without_compounds("工作计划完成了", {"工作计划"}), "工作计划完成了");
    // A private-use character of the question cannot pose as a placeholder.
    EXPECT_EQ(zh.without_compounds("\uE000完成了", {"工作计划"}), " 完成了");
    EXPECT_EQ(zh.without_compounds("", {}), "");
}

TEST(StatusReader, Scaffolding) {
    const Column& en = column("en");
    const Rows none;
    const Reader reader(en, {}, none);
    EXPECT_TRUE(reader.is_scaffolding(""));
    EXPECT_TRUE(reader.is_scaffolding("tasks"));
    EXPECT_FALSE(reader.is_scaffolding("report"));
    // "report" named an object a moment ago. Handing it to the reader as its third argument turns
    // it into scaffolding.
    const Rows report = {"report"};
    EXPECT_TRUE(Reader(en, {}, report).is_scaffolding("report"));
    // Another column's scaffolding counts when it is passed along.
    EXPECT_FALSE(reader.is_scaffolding("aufgaben"));
    EXPECT_TRUE(Reader(en, {&column("de")}, none).is_scaffolding("aufgaben"));
}

TEST(StatusReader, PhraseEnd) {
    const Rows none;
    const Reader reader(column("en"), {}, none);
    // phrase_end returns the index one past the phrase. From 0, "project tasks" runs until "did"
    // and gives 2; a true flag on the first word cuts that to 1. A start beyond the list, 9 here,
    // comes back unchanged.
    const Rows words = {"project", "tasks", "did", "budget"};
    EXPECT_EQ(reader.phrase_end(words, {false, false, false, false}, 0), 2u);
    EXPECT_EQ(reader.phrase_end(words, {true, false, false, false}, 0), 1u);
    EXPECT_EQ(reader.phrase_end(words, {false, false, false, false}, 3), 4u);
    EXPECT_EQ(reader.phrase_end(words, {false, false, false, false}, 9), 9u);
    EXPECT_EQ(reader.phrase_end({"design", "plus", "budget"}, {false, false, false}, 0), 1u);
}

TEST(StatusReader, HangulScaffolding) {
    const Rows none;
    const Reader reader(column("ko"), {}, none);
    // A bare particle and an empty word count as scaffolding. 일을 is a listed noun plus a particle
    // and counts too, while 보고서를 still names a report once its particle is set aside.
    const struct {
        const char* word;
        bool scaffolding;
    } cases[] = {
        {"를", true}, {"일을", true}, {"보고서를", false}, {"", true}, {"프로젝트", false}};
    for (const auto& c : cases)
        EXPECT_EQ(reader.is_hangul_scaffolding(c.word), c.scaffolding) << c.word;
}

TEST(StatusReader, UnspacedSlots) {
    const Rows none;
    const Reader zh(column("zh"), {}, none);
    const struct {
        const char* slot;
        bool object;
    } cases[] = {
        {"两个报告", true}, {"什么任务", false}, {"事情", false}, {"事", false},
        {"ppt", true},      {"all", false},      {"", false},     {"  报告吗", true},
    };
    for (const auto& c : cases) EXPECT_EQ(zh.unspaced_slot(c.slot), c.object) << c.slot;

    // The byte 1 marks where a cue stood. In Chinese the object is looked for after the mark, so
    // 报告 in front of it does not count. The Japanese cases below turn this round: the object and
    // its particle を stand before the mark.
    EXPECT_FALSE(zh.unspaced_objects("报告\x01"));
    EXPECT_TRUE(zh.unspaced_objects("\x01报告吗"));
    EXPECT_TRUE(zh.unspaced_objects("哪个报告"));

    const Reader ja(column("ja"), {}, none);
    EXPECT_TRUE(ja.unspaced_objects("報告書を\x01"));
    EXPECT_FALSE(ja.unspaced_objects("何を\x01"));
    EXPECT_FALSE(ja.unspaced_objects("報告書を"));  // no cue mark after the particle
}

}  // namespace
