/*
 * Checks how a retrieval, its pool size and the notes shown become the coverage line, its kind and
 * its cut flag. Most tests build a Retrieval by hand with over, pass it through draft and compare
 * the exact wording, so the figures in a line can be traced back to the arguments. The later ones
 * follow a draft further: attach joins it to an answer and may reword a refusal, and failed_turn
 * decides whether a turn that ended in a model error keeps it.
 */
#include "quorvane_ask/orchestrator/coverage.hpp"

#include "orchestrator/failed_turn.hpp"
#include "structural_fixture.hpp"

namespace quorvane_ask::testing {
namespace {

using namespace orchestrator;
namespace plan = planner::plan;

// Gives count notes numbered upwards from the first argument, all with the same text; a count of
// zero gives an empty list.
std::vector<Entry> notes(int from, int count) {
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i) out.push_back(note(from + i, "n"));
    return out;
}

class CoverageOf : public Structural {
protected:
    // Derives notebook_empty from the corpus count, so a test for an empty category in a notebook
    // that has notes must reset the flag itself.
    Retrieval over(planner::AskPlan p, std::int64_t corpus) const {
        Retrieval r;
        r.plan = std::move(p);
        r.corpus_count = corpus;
        r.notebook_empty = corpus == 0;
        return r;
    }
    // Leaves the topic scope and its members unset; a test about a topic calls coverage_of
    // directly.
    CoverageDraft draft(const Retrieval& r, std::uint64_t pool, const std::vector<Entry>& shown,
                        std::uint64_t confident = 0) const {
        return coverage_of(settings, r, std::nullopt, std::nullopt, pool, shown, confident,
                           std::nullopt);
    }
};

TEST_F(CoverageOf, EmptyNotebookAndEmptyCategory) {
    EXPECT_EQ(draft(over(plan::Semantic{}, 0), 0, {}).coverage.line, "No notes yet");
    EXPECT_EQ(draft(over(plan::Semantic{}, 0), 0, {}).coverage.kind, CoverageKind::EmptyNotebook);

    Retrieval empty_category = over(plan::Semantic{}, 0);
    // Zero notes searched now means an empty category and not an empty notebook, so the kind
    // changes and the "No notes yet" line must not appear.
    empty_category.notebook_empty = false;
    empty_category.category = quorvane_storage::domain::Uuid::parse(kMusic);
    const CoverageDraft d = draft(empty_category, 0, {});
    EXPECT_EQ(d.coverage.kind, CoverageKind::CategoryScoped);
    EXPECT_EQ(d.coverage.line, "");
    EXPECT_EQ(d.nothing_matched, "");
}

TEST_F(CoverageOf, APoolOfFortyIsCutAndThirtyNineIsNot) {
    struct Case {
        std::uint64_t pool;
        bool wide;
        CoverageKind kind;
    };
    // A pool that reaches its limit counts as cut. Without the wide flag 40 is cut and 39 is not;
    // with it 40 is still under the limit and 80 is cut.
    const Case cases[] = {{40, false, CoverageKind::Matches},
                          {39, false, CoverageKind::Searched},
                          {40, true, CoverageKind::Searched},
                          {80, true, CoverageKind::Matches}};
    for (const Case& c : cases) {
        Retrieval r = over(plan::Semantic{}, 500);
        r.wide = c.wide;
        const Coverage got = draft(r, c.pool, notes(0, 3), 2).coverage;
        EXPECT_EQ(got.kind, c.kind) << c.pool;
        EXPECT_EQ(got.cut, c.kind == CoverageKind::Matches) << c.pool;
        // The wording is the same in all four cases. The 2 is the confident count, not the three
        // notes shown.
        EXPECT_EQ(got.line, "Searched 500 notes · 2 relevant");
    }
}

TEST_F(CoverageOf, ANotebookFigureCountsEveryNoteSearchedAsRelevant) {
    // Pool, shown notes and confident count are all zero here, so the 6 relevant can come from
    // nothing but the corpus count.
    for (const auto measure : {planner::NotebookMeasure::Total, planner::NotebookMeasure::Categories,
                               planner::NotebookMeasure::Started}) {
        const Coverage got = draft(over(plan::Notebook{measure}, 6), 0, {}).coverage;
        EXPECT_EQ(got.relevant, 6u);
        EXPECT_EQ(got.line, "Searched 6 notes · 6 relevant");
    }
}

TEST_F(CoverageOf, RecentNotesTakeTheNewestWording) {
    EXPECT_EQ(draft(over(plan::RecentNotes{}, 80), 0, notes(0, 12)).coverage.line,
              "80 notes · showing the newest 12");
    // With a single note shown the number is left out.
    EXPECT_EQ(draft(over(plan::RecentNotes{}, 80), 0, notes(0, 1)).coverage.line,
              "80 notes · showing the newest");
}

TEST_F(CoverageOf, ListingAndCategoryPlansNameWhatTheyShow) {
    EXPECT_EQ(draft(over(plan::OpenItems{}, 9), 0, notes(0, 4)).coverage.line,
              "Searched 9 notes · 4 listed");
    const plan::Category garden{kGarden, "Garden", false};
    // Showing 60 of 80 names the newest 60, while 7 of 7 reads "all shown".
    EXPECT_EQ(draft(over(garden, 80), 0, notes(0, 60)).coverage.line,
              "80 notes in Garden · showing the newest 60");
    EXPECT_EQ(draft(over(garden, 7), 0, notes(0, 7)).coverage.line,
              "7 notes in Garden · all shown");
}

TEST_F(CoverageOf, ACutRecapNamesItsWindow) {
    Retrieval r = over(plan::Summary{{"this week", asked_at() - 72h, asked_at()}}, 400);
    // The line takes its 80 from this cut and its 30 from the notes shown; neither the corpus of
    // 400 nor the 50 appears in it.
    r.recap_cut = RecapCut{80, 50};
    const Coverage got = draft(r, 0, notes(0, 30)).coverage;
    EXPECT_EQ(got.kind, CoverageKind::WindowedRecap);
    EXPECT_TRUE(got.cut);
    EXPECT_EQ(got.line, "80 notes this week · showing 30 of 80");
}

TEST_F(CoverageOf, NothingFoundOverALargerTopicTookAQuickLook) {
    const topic::TopicScope scope{"roof", std::nullopt, "v1", std::nullopt, AskLanguage::En};
    topic::TopicMembers members;
    // Thirty members against six notes shown and none confident: this gap makes the draft offer
    // the rest of the topic.
    for (int i = 0; i < 30; ++i) members.ids.push_back(id_of(i));
    const std::vector<Entry> shown = notes(0, 6);
    const Retrieval r = over(plan::Semantic{}, 500);
    const CoverageDraft d = coverage_of(settings, r, scope, members, 12, shown, 0, std::nullopt);
    ASSERT_TRUE(d.coverage.see_all);
    EXPECT_EQ(d.coverage.see_all->text, "See all 30 notes");
    // The text counts all 30 members, but the offer carries just four ids, so the two numbers must
    // not be expected to agree.
    EXPECT_EQ(d.coverage.see_all->ids.size(), 4u);

    AskAnswer refusal = AskAnswer::refusing(RefusalKind::NotFound, AskLanguage::En);
    // Text ahead of the refusal sentence checks that attach replaces that sentence alone and keeps
    // what stands before it.
    refusal.text = "Hmm.\n\n" + refusal.text;
    const auto [answer, part] = d.attach(refusal, true);
    EXPECT_EQ(answer.text, "Hmm.\n\nI couldn't answer that from a quick look at your notes.");
    ASSERT_TRUE(answer.coverage);
    EXPECT_EQ(answer.coverage->line, "30 notes on this topic · read 6");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->members, members);

    // The same draft serves a second answer. As this one is not a refusal, its text is untouched
    // and the line is the ordinary one, not the topic's.
    const auto [found, _] = d.attach(AskAnswer::make("The roof leaks."), false);
    EXPECT_EQ(found.text, "The roof leaks.");
    EXPECT_EQ(found.coverage->line, "Searched 500 notes · 0 relevant");
}

TEST(FailedTurn, AConversationAnswerDropsItsMarkAndItsNotes) {
    CoverageDraft gathered;
    gathered.coverage.line = "gathered";
    // Starts as a turn answered from the conversation. The failure clears that mark, stores the
    // gathered coverage in the state and offers no closest notes, although six were found.
    TurnState state{true, std::nullopt};
    const std::vector<Entry> found = notes(0, 6);
    auto answer = failed_turn(LlmError::http(500), AskLanguage::En, found, state, gathered);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(state.from_conversation);
    EXPECT_EQ(state.coverage, gathered);
    EXPECT_TRUE(answer.value().closest.empty());

    TurnState plain;
    // A turn without the mark keeps its notes, cut from six to four, and leaves the coverage
    // unset. The 401 also asks for a sign-in.
    auto offline = failed_turn(LlmError::http(401), AskLanguage::En, found, plain, gathered);
    EXPECT_EQ(offline.value().closest.size(), 4u);
    EXPECT_TRUE(offline.value().needs_auth);
    EXPECT_FALSE(plain.coverage);
}

}  // namespace
}  // namespace quorvane_ask::testing
