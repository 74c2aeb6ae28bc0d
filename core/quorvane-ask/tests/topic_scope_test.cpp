// The topic scope: its terms from a question's plan, the words and
// expression of a topic, and the notebook rows that belong to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "notebook_doubles.hpp"
#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_ask/topic/scope.hpp"
#include "topic/rows.hpp"
#include "topic/words.hpp"

namespace {

namespace topic = quorvane_ask::topic;
namespace plan = quorvane_ask::planner::plan;
using quorvane_ask::AskLanguage;
using quorvane_ask::testing::Entry;
using quorvane_ask::testing::id_of;
using quorvane_ask::testing::Uuid;
using Forms = std::optional<std::vector<std::string>>;

// The two ids must match the categories settings() lists, because a scope finds the name whose
// words it drops from the terms through the category id.
constexpr const char* kTopicScopeWork = "00000000-0000-0000-0000-00000000000A";
constexpr const char* kGarden = "00000000-0000-0000-0000-00000000000B";

// "Home Garden" has two words on purpose: the question "what about the home garden" must lose both
// of them before the scope counts as empty.
quorvane_ask::AskSettings settings() {
    quorvane_ask::AskSettings s;
    s.categories = {{kTopicScopeWork, "Work", ""}, {kGarden, "Home Garden", ""}};
    return s;
}

// Each row pairs a question and an optional category with the terms expected, where std::nullopt
// means for_answer gives no scope at all.
TEST(TopicScope, TermsComeFromTheQuestionAndLeaveOutTheCategorysWords) {
    struct Case {
        const char* question;
        std::optional<std::string> category;
        std::optional<std::string> terms;
    };
    // "what about work projects" appears under both categories. Scoped to Work it shrinks to
    // "projects"; scoped to Home Garden it keeps "work projects", so a category's words are
    // dropped only when that category is the scope.
    const Case cases[] = {
        {"what did I write about the garage roof?", std::nullopt, "garage roof"},
        {"list all my notes about the garage roof", std::nullopt, "garage roof"},
        {"what is the latest wifi password", std::nullopt, std::nullopt},  // a fact lookup
        // A fact lookup too, but one only every note answers: read-all's terms.
        {"how much did I spend on coffee?", std::nullopt, "coffee"},
        {"what about work projects", kTopicScopeWork, "projects"},
        {"what about work projects", kGarden, "work projects"},
        {"what about the home garden", kGarden, std::nullopt},  // only category words left
    };
    for (const Case& c : cases) {
        // "the query" shares no word with the expected terms, so a pass shows that they are read
        // from the question and not from the query text beside it.
        const auto scope = topic::TopicScope::for_answer(settings(), plan::Semantic{}, c.question,
                                                         "the query", false, c.category);
        // An absent scope is turned into std::nullopt, so one comparison covers both whether a
        // scope exists and what its terms are. The check below then needs its own guard.
        EXPECT_EQ(scope ? std::optional(scope->terms) : std::nullopt, c.terms) << c.question;
        if (scope) {
            EXPECT_EQ(scope->category_id, c.category);
        }
    }
}

TEST(TopicScope, OnlySemanticPlansAndCountingAggregatesAreScoped) {
    const char* question = "how many times did I mention the dentist";
    // Count is the one aggregate measure accepted here. The plan's text and the query are both
    // "dentist", so the terms and rail_query must both come out as that word, free of the rest of
    // the question.
    const auto counted = topic::TopicScope::for_answer(
        settings(),
        plan::Aggregate{"dentist", quorvane_ask::planner::AggregateMeasure::Count, false}, question,
        "dentist", true, std::nullopt);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->terms, "dentist");
    EXPECT_EQ(counted->rail_query, "dentist");
    // The text, query and question stay the same as in the accepted Count call, so the measure
    // alone decides that these four give no scope.
    for (auto measure : {quorvane_ask::planner::AggregateMeasure::Last,
                         quorvane_ask::planner::AggregateMeasure::First,
                         quorvane_ask::planner::AggregateMeasure::Before,
                         quorvane_ask::planner::AggregateMeasure::After}) {
        EXPECT_FALSE(topic::TopicScope::for_answer(settings(),
                                                   plan::Aggregate{"dentist", measure, false},
                                                   question, "dentist", true, std::nullopt));
    }
    // The question names a topic, the garage roof, and would read well as one; the OpenItems plan
    // is what rules the scope out.
    EXPECT_FALSE(topic::TopicScope::for_answer(
        settings(), plan::OpenItems{}, "what about the garage roof", "q", true, std::nullopt));
}

// A word with forms is searched as exactly those forms, while std::nullopt leaves it to a prefix
// search. Without exact forms a short word such as "car" would also bring in "carpet".
TEST(TopicWords, ShortWordsAreSearchedInTheirExactForms) {
    struct Case {
        const char* word;
        AskLanguage language;
        Forms forms;
    };
    // Endings are joined on mechanically, so "buss" and "boxs" are expected beside real plurals.
    // Words are lower-cased first, the list order is part of the result, and the language picks
    // the endings: "car" read as Russian gains none. "東京" has only two graphemes yet gets no
    // forms, so the length rule is not applied to Japanese as it is to English.
    const Case cases[] = {
        {"car", AskLanguage::En, std::vector<std::string>{"car", "cars"}},
        {"Bus", AskLanguage::En, std::vector<std::string>{"bus", "buss", "buses"}},
        {"box", AskLanguage::Fr, std::vector<std::string>{"box", "boxs", "boxx"}},
        {"Tag", AskLanguage::De, std::vector<std::string>{"tag", "tage", "tagen", "tager", "tagn"}},
        {"car", AskLanguage::Ru, std::vector<std::string>{"car"}},
        {"roof", AskLanguage::En, std::nullopt},    // four graphemes
        {"машина", AskLanguage::Ru, std::nullopt},  // six graphemes
        {"東京", AskLanguage::Ja, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row holds one word, so exactly one entry must come back; the assertion also guards
        // the ws[0] read that follows.
        const auto ws = topic::words(c.word, c.language);
        ASSERT_EQ(ws.size(), 1u) << c.word;
        EXPECT_EQ(ws[0].forms, c.forms) << c.word;
    }
    const auto car = topic::words("car", AskLanguage::En);
    EXPECT_EQ(car[0].expression, "\"car\" OR \"cars\"");
    // "the" is dropped, "car" is spelled out as quoted exact forms and "roof" becomes a quoted
    // prefix with a star. OR joins them, so a note with one of the words is enough to match.
    EXPECT_EQ(topic::expression("the car roof", AskLanguage::En),
              "\"car\" OR \"cars\" OR \"roof\"*");
    // A topic of function words and punctuation leaves nothing to search, which is reported as no
    // expression and not as an empty string.
    EXPECT_FALSE(topic::expression("the ?!", AskLanguage::En));
}

// Four-grapheme Russian words still get forms, although a four-letter English word such as "roof"
// does not.
TEST(TopicWords, ARussianWordTakesItsEndingsAndItsStem) {
    const auto forms = topic::short_word_forms("вода", AskLanguage::Ru);
    ASSERT_TRUE(forms);
    const auto has = [&](const char* f) {
        return std::find(forms->begin(), forms->end(), f) != forms->end();
    };
    // The word as asked comes first. The other forms grow from the stem: "вода" loses its ending
    // to give "вод", which is then searched bare and with endings, as in "вод" + "ой" = "водой".
    EXPECT_EQ(forms->front(), "вода");
    EXPECT_TRUE(has("воду") && has("вод") && has("водой") && has("водами"));
    // "ё" after the third grapheme is also searched as "е", and the reverse.
    const auto spelt = topic::short_word_forms("ёлкё", AskLanguage::Ru);
    // In "ёлкё" only the last letter stands after the third grapheme, so the respelling looked for
    // is "ёлке", with the first "ё" kept.
    ASSERT_TRUE(spelt);
    EXPECT_NE(std::find(spelt->begin(), spelt->end(), "ёлке"), spelt->end());
    // A stem that is a function word is never a bare form.
    const auto short_stem = topic::short_word_forms("ноа", AskLanguage::Ru);
    // "ноа" has the stem "но". The bare stem must be missing, since it would match a very common
    // word, but the stem with an ending, "ноу", must still be there: only the bare form is held
    // back.
    ASSERT_TRUE(short_stem);
    EXPECT_EQ(std::find(short_stem->begin(), short_stem->end(), "но"), short_stem->end());
    EXPECT_NE(std::find(short_stem->begin(), short_stem->end(), "ноу"), short_stem->end());
}

TEST(TopicSnippet, MarksPlainWordsAndExactForms) {
    // Ranges are half-open offsets into the text. "Cars" is 0 to 4 through the exact form "cars";
    // "carpet", which starts at 11, stays unmarked because it is no form of "car"; "roofing" is 27
    // to 34, marked to its end though only "roof" was asked for. The marks thus follow the same
    // word rules as the search.
    const auto s = quorvane_ask::search::highlight::topic_snippet(
        "Cars and a carpet near the roofing", "car roof", AskLanguage::En, 120);
    EXPECT_EQ(s.ranges, (std::vector<quorvane_ask::search::highlight::Range>{{0, 4}, {27, 34}}));
}

// Notes of a topic, each created a day after the one before.
Entry dated(int n, std::string text, std::vector<float> embedding = {},
            std::optional<std::string> category = {}) {
    auto e = quorvane_ask::testing::note(n, std::move(text), std::move(embedding));
    // A higher number means a newer note. The expected id lists below rely on this, as they run
    // from newest to oldest.
    e.createdAt += std::chrono::hours(24 * n);
    // Without a category the note keeps whatever note() gave it, which lets a test mix filed and
    // unfiled notes.
    if (category) e.categoryID = Uuid::parse(*category);
    return e;
}

// No category is set, so the scope spans the whole notebook until a test narrows it.
topic::TopicScope roof_scope() {
    topic::TopicScope scope;
    scope.terms = "roof";
    scope.model_version = "v";
    return scope;
}

// Notes 1 and 4 are the only ones with both the word and the category. Note 2 is in the other
// category, note 3 in none, and note 5 is in Work but lacks "roof".
TEST(TopicRows, ACategoryScopeListsOnlyThatCategory) {
    auto conn = quorvane_ask::testing::notebook(
        {dated(1, "roof in work", {}, kTopicScopeWork), dated(2, "roof at home", {}, kGarden),
         dated(3, "roof anywhere"), dated(4, "roof again at work", {}, kTopicScopeWork),
         dated(5, "no match at work", {}, kTopicScopeWork)});
    auto scope = roof_scope();
    scope.category_id = kTopicScopeWork;
    // The empty query vector turns the vector check off, so membership rests on the text alone and
    // used_vectors stays false.
    const auto members = topic::members(conn, scope, {}, topic::kDefaultCalibration);
    ASSERT_TRUE(members);
    EXPECT_EQ(members->ids, (std::vector<Uuid>{id_of(4), id_of(1)}));
    EXPECT_FALSE(members->used_vectors);
    // A category id that cannot be read must give no members. Falling back to the whole notebook
    // would show notes from outside the category that was asked for.
    scope.category_id = "not an id";
    EXPECT_TRUE(topic::members(conn, scope, {}, topic::kDefaultCalibration)->ids.empty());
    // With no terms there is nothing to match, and the result is a successful, default-built
    // TopicMembers and not an error.
    scope.terms = "";
    EXPECT_EQ(*topic::members(conn, scope, {}, topic::kDefaultCalibration), topic::TopicMembers{});
}

TEST(TopicRows, TheVectorCheckDropsAFarNoteAndKeepsOneWithoutAVector) {
    // Against the query {1, 0}, note 1 points the same way, note 2 lies at a right angle and note
    // 4 is nearly aligned, with a cosine of about 0.995. Note 3 has no vector, and note 4 lacks
    // the word "roof".
    auto conn = quorvane_ask::testing::notebook(
        {dated(1, "roof close", {1.0f, 0.0f}), dated(2, "roof far", {0.0f, 1.0f}),
         dated(3, "roof unembedded"), dated(4, "garden close", {1.0f, 0.1f})});
    const std::vector<float> query = {1.0f, 0.0f};
    const auto rows = topic::rows(conn, roof_scope(), query, topic::kDefaultCalibration);
    ASSERT_TRUE(rows);
    const auto m = rows->members();
    // Note 2 matches the text but is dropped as too far away. Note 3 cannot be measured, so its
    // text match stands. Note 4 is close but stays out, since the default calibration admits no
    // note here on its vector alone.
    EXPECT_EQ(m.ids, (std::vector<Uuid>{id_of(3), id_of(1)}));
    EXPECT_EQ(m.text_count, 2u);
    EXPECT_EQ(m.vector_count, 0u);
    EXPECT_TRUE(m.used_vectors);
    // Only members that have a vector appear in this list, so note 3 is a member without an entry.
    ASSERT_EQ(rows->vectors.size(), 1u);
    EXPECT_EQ(rows->vectors[0].first, id_of(1));

    // A floor for vector-only members adds the close note without the word.
    topic::Calibration floored = topic::kDefaultCalibration;
    // The default calibration is copied before it is changed, so the other tests keep their
    // values.
    floored[0] = 1.0f;
    floored[1] = 0.9f;
    const auto widened = topic::members(conn, roof_scope(), query, floored);
    ASSERT_TRUE(widened);
    // Note 4 joins at the front because it is the newest: members found by vector are sorted by
    // date among the text matches, not added after them. Note 2 remains out.
    EXPECT_EQ(widened->ids, (std::vector<Uuid>{id_of(4), id_of(3), id_of(1)}));
    EXPECT_EQ(widened->vector_count, 1u);
}

TEST(TopicRows, TheBrowseStepLoadsTheFirstThirtyRows) {
    std::vector<Entry> notes;
    for (int n = 1; n <= 35; ++n) notes.push_back(dated(n, "roof note " + std::to_string(n)));
    // Index 0 holds note 1, the oldest, so the pinned note falls outside the thirty rows that get
    // loaded.
    notes[0].isPinned = true;
    auto conn = quorvane_ask::testing::notebook(notes);
    std::vector<topic::TopicRow> asked;
    // The last argument is the loader that turns rows into entries. This one records the rows it
    // is handed and returns no entries, which shows that the member list does not depend on what
    // the loader brings back.
    const auto page = topic::first_page(
        conn, roof_scope(), {}, topic::kDefaultCalibration,
        [&](quorvane_storage::Connection&, const std::vector<topic::TopicRow>& rows) {
            // The rows arrive by reference, so they are copied to be checked after the call
            // returns.
            asked = rows;
            return quorvane_ask::AskResult<std::vector<Entry>>(std::vector<Entry>{});
        });
    ASSERT_TRUE(page);
    // Membership covers all 35 notes although only the first page is loaded, and the pinned list
    // includes note 1 even though its row was not asked for.
    EXPECT_EQ(page->members.ids.size(), 35u);
    EXPECT_EQ(page->members.pinned, std::vector<Uuid>{id_of(1)});
    ASSERT_EQ(asked.size(), 30u);
    // Thirty rows counted down from note 35 end at note 6 (35 - 30 + 1). Pinning does not move
    // note 1 to the front of this order.
    EXPECT_EQ(asked.front().id, id_of(35));
    EXPECT_EQ(asked.back().id, id_of(6));
}

}  // namespace
