/*
 * Checks which entries the band-building search returns, in what order, and how many of them count
 * as confident. Two ways are covered: a reranker that scores the pool, and plain bands, used when
 * there is no reranker, when it fails or when the pool is empty. Tests steer the search through
 * the embedder's cut-offs, the settings' limits and the lease, then call run, which builds the
 * query vector the same way the stored vectors were built. A storage fault or a lease that does
 * not run must surface as an error from the bands, not as an empty result.
 */
#include "orchestrator/bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "orchestrator/retrieval_fixture.hpp"
#include "orchestrator/semantic.hpp"
#include "quorvane_ask/warnings.hpp"

namespace quorvane_ask::orchestrator {
namespace {

using namespace quorvane_ask::testing;
using quorvane_storage::domain::EntryKind;

// Accepts each entry, for the tests that do not filter by kind.
const auto all = [](const Entry&) { return true; };

struct BandsTest : ::testing::Test {
    // Entries 1, 2 and 3 hold both "garden" and "hose", 5 and 6 hold one of the words, and 4 holds
    // neither. Entries 2 and 6 are to-dos, the rest notes.
    std::vector<Entry> entries{embedded(1, "garden hose leaks at the tap"),
                               embedded(2, "buy a new garden hose", EntryKind::Todo),
                               embedded(3, "garden hose reel in the shed"),
                               embedded(4, "dentist appointment on tuesday"),
                               embedded(5, "the garden needs watering"),
                               embedded(6, "hose down the patio", EntryKind::Todo)};
    // Built from entries, so it has to be declared after them: members are initialised in
    // declaration order.
    MemoryLease lease{notebook(entries)};
    TunedEmbedder embedder;
    OverlapReranker reranker;

    // Calls the search with the optional arguments unset, leaving the query, the wide flag and the
    // filter to vary.
    AskResult<Bands> run(const AskSettings& s, std::string_view query, bool wide = false,
                         const std::function<bool(const Entry&)>& filter = all) {
        const auto vector = trigram_vector(query);
        return reranked_or_banded(s, query, vector, std::nullopt, wide, filter, std::nullopt,
                                  std::nullopt, {});
    }
};

TEST_F(BandsTest, ABandedKindFilterMovesOutOfScopeEntriesBehindTheConfidentBand) {
    embedder.values[2] = -1.0f;  // every vector hit reaches the first band
    auto s = desktop_settings(lease, embedder, nullptr);
    // Fixes the first band at three places, so the entries it holds are the first three of the
    // plain run.
    s.first_band_limit = 3;
    const auto plain = run(s, "garden hose");
    ASSERT_TRUE(plain);
    ASSERT_GE(plain->entries.size(), 3u);
    // Make the first band [note, to-do, note] whatever order the fusion gives.
    const std::vector<Entry> first(plain->entries.begin(), plain->entries.begin() + 3);
    // Changes the kinds and nothing else; text and vectors stay as they were, so the second run
    // ranks these entries in the same order.
    for (std::size_t i = 0; i < 3; ++i) {
        auto e = first[i];
        e.kind = i == 1 ? EntryKind::Todo : EntryKind::Note;
        ASSERT_TRUE(quorvane_storage::repository::upsert(lease.conn, e));
    }
    const auto todos =
        run(s, "garden hose", true, [](const Entry& e) { return e.kind == EntryKind::Todo; });
    ASSERT_TRUE(todos);
    ASSERT_GE(todos->entries.size(), 3u);
    // With a first band of A, B, C where B is the to-do, the filter gives B, A, C. The entries out
    // of scope are moved back, not dropped, and keep their order.
    EXPECT_EQ(todos->entries[0].id, first[1].id);
    EXPECT_EQ(todos->entries[1].id, first[0].id);
    EXPECT_EQ(todos->entries[2].id, first[2].id);
    // Confidence now covers just the one to-do that passed the filter.
    EXPECT_EQ(todos->confident, 1u);
    EXPECT_FALSE(todos->reranked);
    // The banded way leaves ids and scores empty, so a reader must not index them by entry; groups
    // still has one element per entry.
    EXPECT_TRUE(todos->ids.empty());
    EXPECT_TRUE(todos->scores.empty());
    EXPECT_EQ(todos->groups.size(), todos->entries.size());
    EXPECT_EQ(todos->pool_size, todos->entries.size());
}

TEST_F(BandsTest, AnEntryInBothBandsAppearsOnceInItsFirstBandPlace) {
    embedder.values[2] = -1.0f;
    // With both cut-offs at -1 even the dentist entry comes back, so all six entries are expected,
    // and one listed twice would show up in the count.
    embedder.values[3] = -1.0f;
    auto s = desktop_settings(lease, embedder, nullptr);
    s.first_band_limit = 2;
    const auto bands = run(s, "garden hose");
    ASSERT_TRUE(bands);
    const auto ids = numbers(bands->entries);
    // A set drops duplicates, so equal sizes mean that no entry is repeated.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids.size(), entries.size());
    EXPECT_EQ(bands->confident, 2u);
    // The target also limits the total: of the six entries found above, three remain.
    s.widen_target = 3;
    EXPECT_EQ(run(s, "garden hose")->entries.size(), 3u);
}

TEST_F(BandsTest, AFailingRerankerGivesTheBandsOfABuildWithoutOne) {
    const auto without = run(desktop_settings(lease, embedder, nullptr), "garden hose");
    // The settings hold the reranker by address, and the run above was given none, so this affects
    // the second run alone.
    reranker.failing = true;
    const auto failing = run(desktop_settings(lease, embedder, &reranker), "garden hose");
    ASSERT_TRUE(without && failing);
    // Compares whole entries in order, so a failing reranker may not even reshuffle the list.
    EXPECT_EQ(failing->entries, without->entries);
    EXPECT_EQ(failing->confident, without->confident);
    EXPECT_FALSE(failing->reranked);
    EXPECT_EQ(failing->corpus_count, 6);
}

TEST_F(BandsTest, AnEmptyPoolFallsBackToTheBands) {
    const auto s = desktop_settings(lease, embedder, &reranker);
    // The word matches no text and the empty vector gives no vector hits, so there is nothing to
    // rerank. The result is still a success, and the corpus count of 6 shows that the notebook was
    // searched.
    const auto bands =
        reranked_or_banded(s, "zzqx", {}, std::nullopt, false, all, std::nullopt, std::nullopt, {});
    ASSERT_TRUE(bands);
    EXPECT_FALSE(bands->reranked);
    EXPECT_TRUE(bands->entries.empty());
    EXPECT_EQ(bands->corpus_count, 6);
}

TEST_F(BandsTest, ARewrittenQueryIsRankedUnscoped) {
    const auto found =
        retrieve_reranked(desktop_settings(lease, embedder, &reranker), "garden hose reel");
    ASSERT_TRUE(found);
    // Guards the call to front() below, which is undefined on an empty list.
    ASSERT_GT(found->confident, 0u);
    EXPECT_EQ(found->entries.front().id, id_of(3));
}

TEST_F(BandsTest, TheRerankedWayScoresGroupsAndWidens) {
    const auto bands = run(desktop_settings(lease, embedder, &reranker), "garden hose");
    ASSERT_TRUE(bands);
    EXPECT_TRUE(bands->reranked);
    // Widened to the whole pool, which is smaller than the target.
    EXPECT_EQ(bands->entries.size(), bands->pool_size);
    EXPECT_EQ(bands->scores.size(), bands->pool_size);
    EXPECT_EQ(bands->groups.size(), bands->pool_size);
    ASSERT_GT(bands->confident, 0u);
    // The ids cover the confident entries at the front of the list, whereas scores and groups run
    // over the whole pool.
    EXPECT_EQ(bands->ids.size(), bands->confident);
    for (std::size_t i = 0; i < bands->confident; ++i)
        EXPECT_EQ(bands->ids[i], bands->entries[i].id);
    for (float score : bands->scores) EXPECT_TRUE(std::isfinite(score));
    EXPECT_EQ(bands->corpus_count, 6);
    EXPECT_FALSE(bands->notebook_empty);
}

// A search that fails is a fault, never an empty notebook: an empty band
// would be answered as "nothing found".
TEST_F(BandsTest, AStorageFaultInTheSearchIsTheResult) {
    // Removes a table the search reads, so its query fails while the entries themselves are still
    // there.
    ASSERT_TRUE(lease.conn.execute_batch("DROP TABLE \"entry_ft\""));
    // The casts give both list elements one type; a bare nullptr and the address of the double
    // would not deduce to a common one.
    for (const quorvane_ml::Reranker* r : {static_cast<const quorvane_ml::Reranker*>(nullptr),
                                           static_cast<const quorvane_ml::Reranker*>(&reranker)}) {
        const auto s = desktop_settings(lease, embedder, r);
        const auto bands = run(s, "garden hose");
        ASSERT_FALSE(bands);
        EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(bands.error().cause));
        const auto semantic = ask_semantic(s, "where is the garden hose?", {}, AskLanguage::En,
                                           std::nullopt, std::nullopt, false);
        ASSERT_FALSE(semantic);
        EXPECT_TRUE(std::holds_alternative<quorvane_storage::StorageError>(semantic.error().cause));
        EXPECT_FALSE(retrieve_reranked(s, "garden hose"));
    }

    // Closest notes treat the same fault differently: the call succeeds with an empty list and
    // reports the failure as a warning.
    std::vector<warnings::Warning> warned;
    warnings::set_sink([&](warnings::Warning w) { warned.push_back(w); });
    const auto closest = closest_notes(desktop_settings(lease, embedder, nullptr), "garden hose",
                                       trigram_vector("garden hose"));
    // Cleared before the asserts, which can leave the test early, because the sink refers to the
    // local list of warnings.
    warnings::set_sink(nullptr);
    ASSERT_TRUE(closest);
    EXPECT_TRUE(closest->empty());
    EXPECT_EQ(warned, (std::vector<warnings::Warning>{warnings::Warning::ClosestNotesFailed}));
}

TEST_F(BandsTest, ALeaseThatDoesNotRunIsCancelled) {
    // The lease returns without running the work. Both calls must report that as cancelled, since
    // results that were never filled in would otherwise pass for an empty notebook.
    lease.runs = false;
    const auto s = desktop_settings(lease, embedder, &reranker);
    const auto cancelled = [](const AskError& e) {
        const auto* llm = std::get_if<LlmError>(&e.cause);
        return llm && llm->is<LlmError::Cancelled>();
    };
    const auto bands = run(s, "garden hose");
    ASSERT_FALSE(bands);
    EXPECT_TRUE(cancelled(bands.error()));
    const auto closest = closest_notes(s, "garden hose", {});
    ASSERT_FALSE(closest);
    EXPECT_TRUE(cancelled(closest.error()));
}

TEST_F(BandsTest, ClosestNotesAreAtMostFourWithNoVectorCut) {
    // Cut-offs this high would drop nearly all vector hits if they applied here. Four of the six
    // entries still come back, which is the most this call returns.
    embedder.values[2] = embedder.values[3] = 0.99f;
    const auto s = desktop_settings(lease, embedder, nullptr);
    const auto closest =
        closest_notes(s, "a dentist for the garden", trigram_vector("a dentist for the garden"));
    ASSERT_TRUE(closest);
    EXPECT_EQ(closest->size(), 4u);
}

}  // namespace
}  // namespace quorvane_ask::orchestrator
