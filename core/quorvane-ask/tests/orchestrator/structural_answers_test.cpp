/*
 * Checks the answers given to questions that were already turned into a plan, such as due items,
 * counts or recaps. Each test fills a notebook, runs a plan through execute_plan and hands the
 * Retrieval to structural_answer. Many of these answers are worded in code, and their exact text
 * is compared; recaps and completed to-dos go to a scripted model, whose recorded calls show
 * whether and in which mode it was asked. Times are offsets from asked_at, so the clock cannot
 * affect a result.
 */
#include "orchestrator/structural_answers.hpp"

#include "quorvane_ask/orchestrator/structural_execution.hpp"
#include "structural_fixture.hpp"

namespace quorvane_ask::testing {
namespace {

using namespace orchestrator;
namespace plan = planner::plan;
using planner::AggregateMeasure;
using planner::periods::Period;

// The helpers follow the two stages: executed runs the plan, answer words the result, and asked
// chains them. Tests that need to build a Retrieval by hand or expect an error step in between.
class Answers : public Structural {
protected:
    ScriptedReplies model;
    // The last line is the citation trailer. It is stripped from the reply, so the visible text is
    // just "Busy week."
    const LlmResult<std::string> recap = std::string("Busy week.\nCITATIONS: 1");
    LlmRequestMeta meta{"0123456789abcdef0123456789abcdef"};

    Retrieval executed(const planner::AskPlan& p, std::string_view question,
                       AskLanguage language = AskLanguage::En,
                       std::optional<std::string> category = std::nullopt) {
        auto r = execute_plan(settings, p, question, language, category, {}, std::nullopt);
        // ASSERT_TRUE cannot be used in a function that returns a value. A failure is recorded
        // here and an empty Retrieval returned, so the test goes on without reading a missing
        // value.
        EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
        return r ? std::move(r).value() : Retrieval{};
    }
    StructuralAnswer answer(const Retrieval& r, std::string_view question) {
        auto a = structural_answer(settings, r, question, {}, meta, nullptr);
        EXPECT_TRUE(a) << (a ? "" : a.error().to_string());
        return a ? std::move(a).value() : StructuralAnswer{};
    }
    StructuralAnswer asked(const planner::AskPlan& p, std::string_view question,
                           AskLanguage language = AskLanguage::En,
                           std::optional<std::string> category = std::nullopt) {
        return answer(executed(p, question, language, category), question);
    }
};

TEST_F(Answers, DateTodayInSpanishOffersTheSpanishChipsAndNoCoverage) {
    const StructuralAnswer a = asked(plan::DateToday{}, "¿qué día es hoy?", AskLanguage::Es);
    // The date text includes the locale, which shows that the answer language reached the date
    // formatting too.
    EXPECT_EQ(a.answer.text, "Hoy es es_ES 2026-03-11.");
    EXPECT_EQ(a.answer.follow_ups,
              (std::vector<std::string>{"¿Qué tengo para hoy?", "Resumen de mi semana"}));
    EXPECT_FALSE(a.answer.coverage);
    EXPECT_FALSE(a.not_found);
}

// Music is listed with 0 rather than left out, so the line shows every category in the settings,
// used or not.
TEST_F(Answers, CategoriesAreCountedInTheSettingsOrder) {
    for (int i = 0; i < 12; ++i) add(EntryKind::Note, "bed", 1h, std::nullopt, false, kGarden);
    const StructuralAnswer a =
        asked(plan::Notebook{planner::NotebookMeasure::Categories}, "what categories do I have?");
    EXPECT_EQ(a.answer.text, "Your categories: Garden (12), Music (0).");
    EXPECT_TRUE(a.answer.stats);
}

// The same subject is first asked about in an empty notebook, then with three to-dos and a note,
// to cover the line for nothing found as well as both measures.
TEST_F(Answers, AggregateLinesByMeasureAndKind) {
    const plan::Aggregate last{"roof", AggregateMeasure::Last, false};
    EXPECT_EQ(asked(last, "when did I last mention the roof?").answer.text,
              "Nothing in your notes mentions “roof”.");

    add(EntryKind::Todo, "fix the roof", 200h);
    add(EntryKind::Todo, "roof quote", 100h);
    // The newest mention is neither the first nor the last one added, so the answer has to compare
    // times and cannot rely on insertion order.
    const Entry newest = add(EntryKind::Todo, "roof tiles", 30h);
    add(EntryKind::Note, "roof note", 300h);
    const StructuralAnswer a = asked(last, "when did I last mention the roof?");
    EXPECT_EQ(a.answer.text, "You last noted “roof” on en_US 2026-03-10.");
    ASSERT_TRUE(a.answer.list);
    EXPECT_EQ(a.answer.list->front().id, newest.id);

    const StructuralAnswer count = asked(plan::Aggregate{"roof", AggregateMeasure::Count, false},
                                         "how many to-dos mention the roof?");
    // Four entries mention the roof, but the count is 3: the note is not a to-do.
    EXPECT_EQ(count.answer.text, "3 to-dos mention “roof”.");
}

// The notebook grows between the questions. No mention gives a refusal, a mere note gives an
// explanation that nothing can be marked done, and a finished to-do gives a yes.
TEST_F(Answers, TopicDoneByWhatTheFirstTaskSays) {
    const plan::TopicDone asked_about{"gutters"};
    const StructuralAnswer nothing = asked(asked_about, "did I clean the gutters?");
    EXPECT_TRUE(nothing.not_found);
    EXPECT_EQ(nothing.answer.refusal, RefusalKind::NotFound);

    add(EntryKind::Note, "gutters are full of leaves", 5h);
    const StructuralAnswer notes = asked(asked_about, "did I clean the gutters?");
    EXPECT_EQ(notes.answer.text,
              "You have notes about “gutters”, but none of them is a to-do, so nothing is marked "
              "done or open.");
    EXPECT_FALSE(notes.not_found);

    add(EntryKind::Todo, "clean the gutters", 10h, std::nullopt, true);  // done, no completion time
    const StructuralAnswer undated = asked(asked_about, "did I clean the gutters?");
    // Without a completion time the line claims only that the task is marked done and names no
    // day.
    EXPECT_EQ(undated.answer.text, "Yes — “gutters” is marked done.");
    EXPECT_EQ(undated.answer.list_lead, undated.answer.text);
}

// An empty result under a category filter names the category, so the reader does not take the
// whole notebook to be empty.
TEST_F(Answers, AnEmptyCategoryFilterInEnglishAndGerman) {
    const plan::Due due{Period{"this week", asked_at() - 15h, asked_at() + 24h * 5}};
    EXPECT_EQ(asked(due, "what's due this week?", AskLanguage::En, kMusic).answer.text,
              "Nothing in Music for that.");
    EXPECT_EQ(asked(due, "was ist diese Woche fällig?", AskLanguage::De, kMusic).answer.text,
              "In Music ist noch nichts.");
}

// A recap that left items out must say so below the model's text, or it would pass for the whole
// period.
TEST_F(Answers, ACutRecapCarriesTheTruncationFootnote) {
    settings.model = &model;
    model.replies = {recap};
    settings.has_model = true;
    Retrieval r;
    r.plan = plan::Summary{Period{"this week", asked_at() - 72h, asked_at()}};
    for (int i = 0; i < 30; ++i) r.entries.push_back(note(i, "entry"));
    // The 80 in the footnote is the first number here, while the 30 matches the entries actually
    // held, not the cut's 50.
    r.recap_cut = RecapCut{80, 50};
    const StructuralAnswer a = answer(r, "recap my week");
    EXPECT_TRUE(
        a.answer.text.ends_with("\n\nCovering the 30 most recent of 80 items — to-dos and "
                                "reminders kept first; older notes "
                                "not included."))
        << a.answer.text;
    ASSERT_EQ(model.sent.size(), 1u);
    EXPECT_EQ(model.sent[0].first, LlmMode::Summary);
}

// A list of open items needs no wording by a model, so the scripted reply is still unused when the
// question about finished work comes.
TEST_F(Answers, OpenItemsAreListedInCodeAndCompletedTodosGoToTheModel) {
    settings.model = &model;
    model.replies = {recap};
    settings.has_model = true;
    add(EntryKind::Todo, "water the roses", 2h);
    Entry finished = add(EntryKind::Todo, "prune the hedge", 3h, std::nullopt, true);
    // add stores a finished to-do without a completion time. It has to be set and stored again, so
    // that the to-do falls inside the 48 hours the plan asks about.
    finished.completedAt = asked_at() - 1h;
    put(finished);

    const StructuralAnswer open = asked(plan::OpenItems{}, "what's still open?");
    EXPECT_TRUE(model.sent.empty());
    ASSERT_TRUE(open.answer.list);
    EXPECT_EQ(open.answer.list->size(), 1u);

    const StructuralAnswer done = asked(
        plan::Completed{Period{"this week", asked_at() - 48h, asked_at()}}, "what did I finish?");
    ASSERT_EQ(model.sent.size(), 1u);
    EXPECT_EQ(model.sent[0].first, LlmMode::QaList);
    EXPECT_EQ(done.answer.text, "Busy week.");
}

// Having no model leads to an answer with needs_auth that still offers the note found; a transport
// failure comes back as an error.
TEST_F(Answers, AModelFailureBecomesTheFailureAnswer) {
    add(EntryKind::Note, "went hiking", 2h);
    const plan::Summary week{Period{"this week", asked_at() - 48h, asked_at()}};
    const StructuralAnswer signed_out = asked(week, "recap my week");  // no model at all
    EXPECT_TRUE(signed_out.answer.needs_auth);
    EXPECT_EQ(signed_out.answer.closest.size(), 1u);

    settings.model = &model;
    model.replies = {quorvane_support::fail(LlmError::transport("reset"))};
    // Called directly because the answer helper would report the expected error as a test failure.
    auto transport = structural_answer(settings, executed(week, "recap my week"), "recap my week",
                                       {}, meta, nullptr);
    ASSERT_FALSE(transport);
    EXPECT_TRUE(std::holds_alternative<LlmError>(transport.error().cause));
}

// Overdue goes by the day, not the hour: a to-do due 6 hours ago is still today's and counts only
// as open, while one due 24 hours ago is overdue.
TEST_F(Answers, ATodoDueThisMorningLightsNoOverdueChip) {
    add(EntryKind::Todo, "this morning", 30h, asked_at() - 6h);
    auto counts = list_chip_counts(settings);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts.value().overdue, 0u);
    EXPECT_EQ(counts.value().open, 1u);

    add(EntryKind::Todo, "yesterday", 30h, asked_at() - 24h);
    EXPECT_EQ(list_chip_counts(settings).value().overdue, 1u);
}

}  // namespace
}  // namespace quorvane_ask::testing
