/*
 * Checks how a long topic is cut to a limit: pinned entries and the ten newest others are seeded
 * first, open to-dos come next, and relevance ranking fills the remaining places with notes. The
 * topic helper builds a list whose index is also its age order, and vectors_of gives it repeatable
 * vectors. Selection order and output order differ: the seed runs from the pinned entries to the
 * newest and then backwards in time, while the collapsed list is oldest first. The last test
 * covers which scope and query vector apply once a topic has been confirmed.
 */
#include "orchestrator/topic_collapse.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "notebook_doubles.hpp"
#include "ranking_doubles.hpp"

namespace quorvane_ask::orchestrator {
namespace {

using namespace std::chrono;
using quorvane_storage::domain::EntryKind;
using testing::id_of;

// A topic of `count` entries, oldest first, one a day; `pinned` and `todos`
// pick the positions that are pinned or open to-dos.
std::vector<Entry> topic(
    int count, const std::function<bool(int)>& pinned,
    const std::function<bool(int)>& todos = [](int) { return false; }) {
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i) {
        // The multiplier scatters the step numbers (0, 919, 838 and so on) without repeating below
        // 1000 entries, so neighbours in time don't have neighbouring texts and the vectors
        // differ.
        auto e = testing::note(i + 1, "kitchen renovation step " + std::to_string(i * 7919 % 1000));
        e.createdAt = e.updatedAt =
            quorvane_storage::domain::Timestamp{sys_days{2025y / 1 / 1} + days{i}};
        e.isPinned = pinned(i);
        if (todos(i)) e.kind = EntryKind::Todo;
        out.push_back(std::move(e));
    }
    return out;
}

std::map<Uuid, std::vector<float>> vectors_of(const std::vector<Entry>& entries) {
    std::map<Uuid, std::vector<float>> out;
    // Vectors derive from the text, so a test that rewrites texts must do so before calling this.
    for (const auto& e : entries) out[e.id] = testing::trigram_vector(e.text);
    return out;
}

bool oldest_first(const std::vector<Entry>& list) {
    return std::is_sorted(list.begin(), list.end(),
                          [](const Entry& a, const Entry& b) { return a.createdAt < b.createdAt; });
}

// Compares ids alone, so it holds even if other fields of the entry were to differ.
bool holds(const std::vector<Entry>& list, const Entry& e) {
    return std::any_of(list.begin(), list.end(), [&](const Entry& x) { return x.id == e.id; });
}

TEST(TopicCollapse, PinnedAndNewestFirstThenOpenWorkThenNotesByMmr) {
    // Three pinned, the ten newest and the five to-dos at 30, 90, 150, 210 and 270 take 18 of the
    // 60 places. None of these groups overlap, and the remaining 42 go to notes.
    const auto entries = topic(
        300, [](int i) { return i == 0 || i == 50 || i == 120; },
        [](int i) { return i % 60 == 30; });  // five to-dos
    const auto query = testing::trigram_vector("kitchen renovation");
    const auto kept = collapse_topic(entries, vectors_of(entries), query, 60, 0.6f);
    ASSERT_EQ(kept.size(), 60u);
    EXPECT_TRUE(oldest_first(kept));
    for (int i : {0, 50, 120}) EXPECT_TRUE(holds(kept, entries[i])) << i;
    for (int i = 290; i < 300; ++i) EXPECT_TRUE(holds(kept, entries[i])) << i;
    for (int i = 30; i < 300; i += 60) EXPECT_TRUE(holds(kept, entries[i])) << i;
}

TEST(TopicCollapse, OpenWorkFillsItsSlotsBeforeNotes) {
    // The to-dos are the 20 oldest entries, so recency cannot explain their presence. Ten newest
    // plus 20 to-dos leave 20 places for notes.
    const auto entries = topic(
        100, [](int) { return false; }, [](int i) { return i < 20; });
    const auto kept =
        collapse_topic(entries, vectors_of(entries), testing::trigram_vector("kitchen"), 50, 0.6f);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](const Entry& e) { return e.kind == EntryKind::Todo; }),
              20);
    for (int i = 90; i < 100; ++i) EXPECT_TRUE(holds(kept, entries[i])) << i;
}

TEST(TopicCollapse, ThePinnedAreNeverCut) {
    // 70 pinned entries exceed the limit of 60. The limit gives way: the 70 are returned and
    // nothing else, not even the newest ten. The empty query vector has no effect, since there is
    // no place left to rank for.
    const auto entries = topic(100, [](int i) { return i < 70; });
    const auto kept = collapse_topic(entries, vectors_of(entries), {}, 60, 0.6f);
    EXPECT_EQ(kept, std::vector<Entry>(entries.begin(), entries.begin() + 70));
    EXPECT_EQ(topic_cut_without_vectors(entries, 60), kept);
}

TEST(TopicCollapse, WithoutVectorsThePinnedTheNewestThenTheNewestOfTheRest) {
    const auto entries = topic(300, [](int i) { return i == 5 || i == 6 || i == 7; });
    const auto kept = topic_cut_without_vectors(entries, 60);
    std::vector<Entry> expected{entries[5], entries[6], entries[7]};
    // Three pinned entries leave 57 places, filled by indices 243 to 299. Appending them after 5,
    // 6 and 7 keeps the expected list oldest first.
    expected.insert(expected.end(), entries.begin() + 243, entries.end());
    EXPECT_EQ(kept, expected);
}

TEST(TopicCollapse, ASmallTopicIsKeptWhole) {
    const auto entries = topic(45, [](int i) { return i == 3; });
    // 45 entries fit within 60, so both cuts return the input unchanged, with order and contents
    // intact.
    EXPECT_EQ(collapse_topic(entries, vectors_of(entries), {}, 60, 0.6f), entries);
    EXPECT_EQ(topic_cut_without_vectors(entries, 60), entries);
}

TEST(TopicCollapse, FullWeightFollowsRelevanceAlone) {
    auto entries = topic(14, [](int) { return false; });
    // The first text equals the query below, and the third shares just a part of it. With the
    // weight at 1.0 similarity to already chosen entries costs nothing, so the exact match takes
    // the free place.
    entries[0].text = "boiler pressure valve";
    entries[1].text = "garden shed roof";
    entries[2].text = "boiler pressure";
    std::map<Uuid, std::vector<float>> vectors = vectors_of(entries);
    const auto query = testing::trigram_vector("boiler pressure valve");
    // Seed: the ten newest; one slot left among the three oldest.
    const auto kept = collapse_topic(entries, vectors, query, 11, 1.0f);
    ASSERT_EQ(kept.size(), 11u);
    EXPECT_EQ(kept.front().id, entries[0].id);
    // Index 4 is the oldest of the ten seeded entries, so finding it second shows that one older
    // entry was added and no more.
    EXPECT_EQ(kept[1].id, entries[4].id);
}

TEST(TopicSeed, PinnedInOrderThenTheNewestUnpinned) {
    const auto entries = topic(20, [](int i) { return i == 2 || i == 19; });
    const auto seed = topic_seed(entries, 60);
    // Pinned 2 and 19 come first in list order, then ten unpinned from 18 down to 9. Entry 19 is
    // also the newest, but it counts as pinned and does not use up one of the ten.
    EXPECT_EQ(seed.indices,
              (std::vector<std::size_t>{2, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9}));
    EXPECT_EQ(std::count(seed.taken.begin(), seed.taken.end(), true), 12);
    // A limit below the seed's size cuts it from the end: both pinned entries stay and just three
    // of the newest fit.
    EXPECT_EQ(topic_seed(entries, 5).indices, (std::vector<std::size_t>{2, 19, 18, 17, 16}));
}

TEST(ConfirmedTopic, AConfirmedTopicReplacesTheFreshOne) {
    testing::TrigramEmbedder embedder;
    AskSettings settings;
    settings.embedder = &embedder;
    const topic::TopicScope fresh{"boiler", std::nullopt, "e5-small-multi-1", std::nullopt,
                                  AskLanguage::En};
    topic::TopicScope confirmed{"kitchen", std::string("kitchen renovation"), "e5-small-multi-1",
                                std::nullopt, AskLanguage::En};

    // Without a confirmed topic the fresh scope stands and the vector is unset, which differs from
    // the empty vector further down.
    const auto none = confirmed_topic(settings, fresh, std::nullopt);
    EXPECT_EQ(none.scope, fresh);
    EXPECT_FALSE(none.vector);
    // A confirmed topic replaces a fresh one but does not create one: with no fresh scope the
    // result has none either.
    EXPECT_FALSE(confirmed_topic(settings, std::nullopt, confirmed).scope);

    const auto current = confirmed_topic(settings, fresh, confirmed);
    EXPECT_EQ(current.scope, confirmed);
    // The vector is made from the confirmed scope's longer phrase, not from its short term
    // "kitchen".
    EXPECT_EQ(current.vector, testing::trigram_vector("kitchen renovation"));

    // During re-embedding the confirmed scope still applies, but its vector is set and empty. A
    // scope with another model version gets the same treatment, so vectors of different models are
    // not compared.
    settings.reembedding = true;
    EXPECT_EQ(confirmed_topic(settings, fresh, confirmed).vector, std::vector<float>{});
    settings.reembedding = false;
    confirmed.model_version = "minilm-l6-v2-1";
    const auto other = confirmed_topic(settings, fresh, confirmed);
    EXPECT_EQ(other.scope, confirmed);
    EXPECT_EQ(other.vector, std::vector<float>{});
}

}  // namespace
}  // namespace quorvane_ask::orchestrator
