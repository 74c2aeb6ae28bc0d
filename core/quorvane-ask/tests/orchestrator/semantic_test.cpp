/*
 * Runs ask_semantic over small in-memory notebooks, from question to ranked Retrieval. Embeddings
 * come from trigram vectors and ranking from word overlap, so results repeat without a real model.
 * The first group covers how a question gets its scope: a given category, one named in the
 * question, or one picked by the gate from category vectors. The rest covers the topic path, where
 * a full candidate pool gives way to a recap of the whole topic; topic_overflows_pool is tested
 * alone first, then through the full call.
 */
#include "orchestrator/semantic.hpp"

#include <gtest/gtest.h>

#include "orchestrator/retrieval_fixture.hpp"
#include "orchestrator/topic_collapse.hpp"

namespace quorvane_ask::orchestrator {
namespace {

using namespace quorvane_ask::testing;
using quorvane_storage::domain::EntryKind;

const std::string kWork = "00000000-0000-0000-0000-0000000000AA";
const std::string kHome = "00000000-0000-0000-0000-0000000000BB";

// Members are initialised in the order they are declared, and that order matters: lease is built
// from entries, and settings refers to lease, embedder and reranker.
struct SemanticTest : ::testing::Test {
    std::vector<Entry> entries = [] {
        std::vector<Entry> out{embedded(1, "quarterly budget review with the board"),
                               embedded(2, "budget for the kitchen tiles"),
                               embedded(3, "call the plumber"),
                               embedded(4, "budget spreadsheet", EntryKind::Todo)};
        // Only the first two notes have a category. The budget to-do has none, so it counts
        // towards an unscoped question but not towards either category.
        out[0].categoryID = *Uuid::parse(kWork);
        out[1].categoryID = *Uuid::parse(kHome);
        return out;
    }();
    MemoryLease lease{notebook(entries)};
    TunedEmbedder embedder;
    OverlapReranker reranker;
    AskSettings settings = [this] {
        auto s = desktop_settings(lease, embedder, &reranker);
        s.categories = {{kWork, "Work", "office projects and the board"}, {kHome, "Home", ""}};
        return s;
    }();

    // Reads settings at the time of the call, so a test can change category_vectors or reembedding
    // between two questions.
    AskResult<SemanticRetrieval> ask(std::string_view question,
                                     const std::vector<ChatMessage>& history = {},
                                     const std::optional<std::string>& category = std::nullopt) {
        return ask_semantic(settings, question, history, AskLanguage::En, category, std::nullopt,
                            false);
    }
};

TEST_F(SemanticTest, AnUnscopedQuestionIsRankedWhole) {
    const auto found = ask("what is the budget?");
    ASSERT_TRUE(found);
    const Retrieval& r = found->retrieval;
    EXPECT_TRUE(holds_invariants(r));
    EXPECT_TRUE(r.reranked);
    EXPECT_FALSE(r.wide);
    EXPECT_GT(r.confident, 0u);
    EXPECT_EQ(r.corpus_count, 4);
    EXPECT_EQ(r.plan, planner::AskPlan{planner::plan::Semantic{}});
    EXPECT_EQ(r.own_question, "what is the budget?");
    EXPECT_FALSE(found->words_only);
    // The vector returned is that of the query as finally searched, not of the raw question.
    EXPECT_EQ(found->query_vector, trigram_vector(r.query));
}

// The category vectors would favour Home, but a category passed by the caller wins and the gate is
// not consulted. The corpus count falls to 1, the single Work note.
TEST_F(SemanticTest, ACategoryGivenScopesTheQuestionWithoutTheGate) {
    settings.category_vectors = {{*Uuid::parse(kHome), trigram_vector("budget")}};
    const auto found = ask("budget in work", {}, kWork);
    ASSERT_TRUE(found);
    const Retrieval& r = found->retrieval;
    EXPECT_EQ(r.category, Uuid::parse(kWork));
    EXPECT_FALSE(r.about_category);
    EXPECT_FALSE(r.gate_category);
    EXPECT_TRUE(r.wide);
    EXPECT_EQ(r.corpus_count, 1);
    // Once "work" has served as the scope it is taken out of the query, so it no longer influences
    // the ranking.
    EXPECT_EQ(r.query.find("work"), std::string::npos) << r.query;
    ASSERT_GE(r.confident, 1u);
    // Only the confident prefix is checked for category; entries after it are left unchecked.
    for (std::size_t i = 0; i < r.confident; ++i)
        EXPECT_EQ(r.entries[i].categoryID, Uuid::parse(kWork));
}

// The gate is the last resort for scope: it stays unset on a follow-up, and also when the question
// itself points to a category.
TEST_F(SemanticTest, TheGateScopesOnlyAFirstTurn) {
    const auto first = ask("the budget spreadsheet");
    ASSERT_TRUE(first);
    // The first call reveals the cleaned query. Using its own vector for Home gives a cosine of 1,
    // a clear lead over the unrelated "plumber" vector.
    settings.category_vectors = {{*Uuid::parse(kHome), trigram_vector(first->retrieval.query)},
                                 {*Uuid::parse(kWork), trigram_vector("plumber")}};
    const auto gated = ask("the budget spreadsheet");
    ASSERT_TRUE(gated);
    EXPECT_EQ(gated->retrieval.gate_category, Uuid::parse(kHome));
    EXPECT_EQ(gated->retrieval.scope_category(), Uuid::parse(kHome));
    EXPECT_TRUE(gated->retrieval.wide);

    const auto follow_up = ask("the budget spreadsheet",
                               {{"what about tiles?", Role::User}, {"Tiles.", Role::Assistant}});
    ASSERT_TRUE(follow_up);
    EXPECT_FALSE(follow_up->retrieval.gate_category);

    // The question never says "Work"; "board" occurs in that category's description, which is
    // enough to set about_category.
    const auto about = ask("anything about the board?");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->retrieval.about_category, Uuid::parse(kWork));
    EXPECT_FALSE(about->retrieval.gate_category);
}

// Both ways of lacking a vector, a re-embedding in progress and a failing embedder, must end in a
// word search that still finds notes. The gate stays unset although category vectors exist, as
// there is nothing to compare them with.
TEST_F(SemanticTest, WithoutAQueryVectorTheQuestionIsSearchedByWords) {
    settings.category_vectors = {{*Uuid::parse(kHome), trigram_vector("budget")}};
    for (const bool reembedding : {true, false}) {
        settings.reembedding = reembedding;
        // Exactly one cause is active in each pass, so neither can hide behind the other.
        embedder.failing = !reembedding;
        const auto found = ask("budget");
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->words_only);
        EXPECT_TRUE(found->query_vector.empty());
        EXPECT_FALSE(found->retrieval.gate_category);
        EXPECT_FALSE(found->retrieval.entries.empty());
    }
}

// A tag cannot narrow the search, so it is reported back instead of being silently ignored, and
// the question still gets a result.
TEST_F(SemanticTest, AHashtagIsDisclosedAsAScopeTheNotebookCannotHonour) {
    const auto found = ask("what is the budget #renovation?");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->retrieval.unhonoured_scope,
              (UnhonouredScope{UnhonouredScope::Kind::Tag, "#renovation"}));
}

TEST_F(SemanticTest, FunctionWordsAloneLeaveNoOwnQuestion) {
    const auto found = ask("what is it?");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->retrieval.own_question);
}

// Collapse needs three things at once: the question is no fact lookup, the pool has reached its
// limit, and the topic has more rows than the pool. With 40 of 40 filled, 41 rows collapse and 40
// do not; at 39 the pool was not full, so nothing was cut off.
TEST(TopicOverflow, AFullPoolOfALargerTopicCollapses) {
    const auto rows = [](std::size_t n) {
        topic::Rows r;
        for (std::size_t i = 0; i < n; ++i)
            r.rows.push_back({static_cast<std::int64_t>(i), id_of(int(i)), {}, false, {}});
        return std::optional<topic::Rows>(r);
    };
    struct Case {
        bool fact_lookup;
        std::size_t pool, limit;
        std::optional<topic::Rows> rows;
        bool collapses;
    };
    const Case cases[] = {
        {false, 40, 40, rows(41), true},
        {false, 39, 40, rows(41), false},
        {false, 40, 40, rows(40), false},
        {true, 40, 40, rows(41), false},
        {false, 40, 40, std::nullopt, false},
        {false, 80, 80, rows(81), true},
        {false, 40, 80, rows(81), false},
        {false, 20, 40, rows(300), false},  // the banded way never fills a pool
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topic_overflows_pool(c.fact_lookup, c.pool, c.limit, c.rows), c.collapses)
            << c.pool << " " << c.limit << " " << (c.rows ? c.rows->rows.size() : 0);
    }
}

}  // namespace
}  // namespace quorvane_ask::orchestrator

namespace quorvane_ask::orchestrator {
namespace {

using namespace quorvane_ask::testing;

// A notebook of `n` notes on one topic, a day apart.
std::vector<Entry> kitchen_notes(int n) {
    std::vector<Entry> out;
    for (int i = 0; i < n; ++i) {
        auto e = embedded(i + 1, "kitchen renovation day " + std::to_string(i));
        // Note 0 is moved back the furthest: with n = 41 it goes back 41 days and the last note
        // one day, so the notes are built oldest first.
        e.createdAt = e.updatedAt = e.createdAt - std::chrono::days{n - i};
        out.push_back(std::move(e));
    }
    return out;
}

TEST(SemanticTopic, AFullPoolOfALargerTopicIsRecappedOldestFirst) {
    struct Case {
        int notes;
        std::uint64_t pool_size;
        bool collapses;
    };
    // The three cases sit on the edges: a full pool with one note too many, a pool that holds the
    // whole topic exactly, and one with a place to spare.
    const Case cases[] = {{41, 40, true}, {40, 40, false}, {41, 42, false}};
    for (const auto& c : cases) {
        MemoryLease lease{notebook(kitchen_notes(c.notes))};
        TunedEmbedder embedder;
        OverlapReranker reranker;
        auto s = desktop_settings(lease, embedder, &reranker);
        s.pool_size = c.pool_size;
        const auto found = ask_semantic(s, "how is the kitchen renovation going?", {},
                                        AskLanguage::En, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(found);
        const Retrieval& r = found->retrieval;
        ASSERT_TRUE(r.topic) << c.notes;
        ASSERT_TRUE(r.members);
        // Membership lists the whole topic even when the pool holds fewer notes or no collapse
        // takes place.
        EXPECT_EQ(r.members->ids.size(), static_cast<std::size_t>(c.notes));
        EXPECT_EQ(r.topic_collapse.has_value(), c.collapses) << c.notes << " " << c.pool_size;
        EXPECT_TRUE(holds_invariants(r));
        if (!c.collapses) continue;
        EXPECT_EQ(r.topic_collapse->topic_size, 41u);
        EXPECT_EQ(r.topic_collapse->kept, 41u);
        // After a collapse all 41 notes count as confident, including the one the pool of 40 had
        // no room for.
        EXPECT_EQ(r.confident, 41u);
        // The recap is ordered by date, so relevance scores would no longer match the entries and
        // are dropped.
        EXPECT_TRUE(r.scores.empty());
        EXPECT_TRUE(std::is_sorted(
            r.entries.begin(), r.entries.end(),
            [](const Entry& a, const Entry& b) { return a.createdAt < b.createdAt; }));
    }
}

}  // namespace
}  // namespace quorvane_ask::orchestrator
