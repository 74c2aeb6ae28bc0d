/*
 * Exercises retrieval for a question from the choice of route to the returned entries, without
 * composing an answer. Some tests run the real search over three in-memory notes; the others pass
 * in the fixture's two scripted steps, one semantic and one structural. Those steps read their
 * results from fixture fields and append to a shared call log, so a test sets the fields first,
 * asks, and then reads which step ran, in what order and with which question. The lease's counter
 * is the notebook's generation, and raising it while a search is under way must turn the outcome
 * into a cancelled error.
 */
#include "quorvane_ask/orchestrator/ask_retrieval.hpp"

#include <gtest/gtest.h>

#include "intent/scripted_replies.hpp"
#include "orchestrator/retrieval_fixture.hpp"
#include "orchestrator/retrieval_way.hpp"

namespace quorvane_ask::orchestrator {
namespace {

using namespace quorvane_ask::testing;
using quorvane_storage::domain::EntryKind;
namespace plan = planner::plan;

// The cause is a variant, so get_if yields null for another kind of fault, and a storage error
// gives false here instead of throwing.
bool cancelled(const AskError& e) {
    const auto* llm = std::get_if<LlmError>(&e.cause);
    return llm && llm->is<LlmError::Cancelled>();
}

struct AskRetrievalTest : ::testing::Test {
    MemoryLease lease{notebook({embedded(1, "paid the plumber for the boiler"),
                                embedded(2, "plumber invoice arrived"),
                                embedded(3, "garden hose reel in the shed")})};
    TunedEmbedder embedder;
    OverlapReranker reranker;
    ScriptedReplies model;
    // Keeps the addresses of the three members above, so tests can change them after this point
    // and the settings see the change.
    AskSettings settings = desktop_settings(lease, embedder, &reranker);

    // What the steps were asked, and what they answer.
    std::vector<std::string> calls;
    std::vector<Entry> structural_entries{embedded(1, "paid the plumber for the boiler")};
    // Zero here makes the semantic step return an entry it has no confidence in, which is what
    // triggers the recast checked below.
    std::uint64_t semantic_confident = 1;
    bool switch_notebook = false;

    // Both steps capture the fixture by pointer, so fields changed after this call still take
    // effect, and the result must not outlive the test.
    RetrievalSteps steps() {
        return {[this](const AskSettings&, std::string_view question,
                       const std::vector<ChatMessage>&, AskLanguage,
                       const std::optional<std::string>&, bool full_text) -> AskResult<Retrieval> {
                    // The prefix records the full_text flag, so the log tells a plain semantic
                    // search from one that also searches the topic.
                    calls.push_back(std::string(full_text ? "semantic+topic:" : "semantic:") +
                                    std::string(question));
                    // Raised inside the step, once the question has already begun, so the
                    // generation changes between the start of the search and its result.
                    if (switch_notebook) ++lease.counter;
                    Retrieval r;
                    r.entries = {embedded(2, "plumber invoice arrived")};
                    r.confident = semantic_confident;
                    r.own_question = std::string(question);
                    r.pool_size = 7;
                    r.reranked = true;
                    return r;
                },
                [this](const AskSettings&, const planner::AskPlan& p, std::string_view question,
                       AskLanguage, const std::optional<std::string>&) -> AskResult<Retrieval> {
                    calls.push_back("execute:" + std::to_string(planner::route_index(p)) + ":" +
                                    std::string(question));
                    Retrieval r;
                    r.plan = p;
                    r.route = planner::route_index(p);
                    r.entries = structural_entries;
                    // One empty group per entry keeps groups and entries the same length, also
                    // when there are no entries.
                    r.groups.assign(r.entries.size(), {});
                    r.corpus_count = 3;
                    return r;
                }};
    }
};

TEST_F(AskRetrievalTest, ASemanticQuestionReturnsItsBandsWithoutAModel) {
    const auto found = ask_retrieval(settings, "where is the garden hose reel?", {});
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->plan, planner::AskPlan{plan::Semantic{}});
    EXPECT_TRUE(found->reranked);
    ASSERT_FALSE(found->entries.empty());
    EXPECT_EQ(found->entries.front().id, id_of(3));
    EXPECT_TRUE(model.sent.empty());
}

TEST_F(AskRetrievalTest, ATypedCommandIsExecutedNotDeclined) {
    const auto found = ask_retrieval_with(steps(), settings, "Remind me to call Mum", {});
    ASSERT_TRUE(found);
    // The whole log is compared, so this also proves that no semantic search followed the command.
    EXPECT_EQ(calls, (std::vector<std::string>{"execute:10:Remind me to call Mum"}));
}

TEST_F(AskRetrievalTest, TopicDoneWithPlainNotesSearchesTheTopicToo) {
    settings.model = &model;
    settings.has_model = true;
    const std::string question = "Did I pay the plumber?";

    const auto confident = ask_retrieval_with(steps(), settings, question, {});
    ASSERT_TRUE(confident);
    // The structural step found one plain note, which leads to a second search with the topic
    // included. That search is confident, so its entry 2 replaces the structural entry 1.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"execute:13:" + question, "semantic+topic:" + question}));
    EXPECT_EQ(numbers(confident->entries), (std::vector<int>{2}));
    EXPECT_EQ(confident->confident, 1u);

    // With no confident entry the two results are merged. Entry 1 and the corpus count of 3 come
    // from the structural step, the pool size of 7, the reranked flag and own_question from the
    // semantic one, while the plan becomes Semantic and the query becomes the topic "the plumber".
    semantic_confident = 0;
    const auto recast = ask_retrieval_with(steps(), settings, question, {});
    ASSERT_TRUE(recast);
    EXPECT_EQ(recast->plan, planner::AskPlan{plan::Semantic{}});
    EXPECT_EQ(recast->route, 0u);
    EXPECT_EQ(recast->query, "the plumber");
    EXPECT_EQ(numbers(recast->entries), (std::vector<int>{1}));
    EXPECT_EQ(recast->confident, 0u);
    EXPECT_TRUE(recast->scores.empty());
    EXPECT_EQ(recast->own_question, question);
    EXPECT_EQ(recast->pool_size, 7u);
    EXPECT_TRUE(recast->reranked);
    EXPECT_EQ(recast->corpus_count, 3);
    EXPECT_TRUE(holds_invariants(*recast));
    EXPECT_TRUE(model.sent.empty());
}

TEST_F(AskRetrievalTest, TopicDoneKeepsTheStructuralRetrievalOtherwise) {
    struct Case {
        bool has_model;
        std::vector<Entry> entries;
    };
    // Each case removes one condition for the second search: no model, a to-do among the matches,
    // and no matches at all.
    const Case cases[] = {
        {false, {embedded(1, "paid the plumber")}},
        {true, {embedded(1, "paid the plumber"), embedded(4, "pay the plumber", EntryKind::Todo)}},
        {true, {}},
    };
    for (const auto& c : cases) {
        // The log lives in the fixture, so without this the count below would add up over the
        // cases.
        calls.clear();
        settings.model = c.has_model ? &model : nullptr;
        settings.has_model = c.has_model;
        structural_entries = c.entries;
        const auto found = ask_retrieval_with(steps(), settings, "Did I pay the plumber?", {});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->plan, planner::AskPlan{plan::TopicDone{"the plumber"}});
        // A single call means the semantic step did not run; the entry count is printed to tell
        // the cases apart.
        EXPECT_EQ(calls.size(), 1u) << c.entries.size();
    }
}

TEST_F(AskRetrievalTest, ANotebookSwitchedDuringTheSearchIsCancelled) {
    switch_notebook = true;
    const auto found = ask_retrieval_with(steps(), settings, "where is the garden hose reel?", {});
    ASSERT_FALSE(found);
    EXPECT_TRUE(cancelled(found.error()));

    // The real search, with the switch made before it leased the notebook.
    ++lease.counter;
    // Passes everything on to the wrapped lease but changes the generation on the way in. The work
    // itself still runs and succeeds, so the cancellation can come from nothing but the changed
    // counter.
    struct Switching final : NotebookLease {
        MemoryLease& inner;
        explicit Switching(MemoryLease& l) : inner(l) {}
        void lease(const std::function<void(quorvane_storage::Connection&)>& work) override {
            ++inner.counter;
            inner.lease(work);
        }
        // Must hand out the inner counter, since that is the one lease raises; with another
        // counter the switch would go unseen.
        const std::atomic<std::uint64_t>* generation() const override { return inner.generation(); }
    } switching(lease);
    settings.lease = &switching;
    const auto real = ask_retrieval(settings, "where is the garden hose reel?", {});
    ASSERT_FALSE(real);
    EXPECT_TRUE(cancelled(real.error()));
}

}  // namespace
}  // namespace quorvane_ask::orchestrator
