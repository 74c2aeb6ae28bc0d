/*
 * Exercises the browse calls topic, topic_page and load against notebooks built for the tests.
 * topic turns a scope into the matching ids, their total and a first page of entries; topic_page
 * takes ids from that list and returns the entries behind them. Notes may be deleted between the
 * two calls, so several cases remove one midway and expect the rest in the order asked. Both calls
 * work through a lease, and both report a cancelled error when the lease's generation changes or
 * is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <quorvane_storage/repository.hpp>

#include "browse_doubles.hpp"
#include "quorvane_ask/browse/search.hpp"
#include "quorvane_ask/browse/topic.hpp"

namespace quorvane_ask::browse {
namespace {

using namespace quorvane_ask::testing;

// The default version "v" is the one the "same model" cases rely on; passing another string makes
// the scope belong to a different model.
topic::TopicScope scope_of(std::string terms, std::optional<std::string> rail = std::nullopt,
                           std::string version = "v") {
    topic::TopicScope scope;
    scope.terms = std::move(terms);
    scope.rail_query = std::move(rail);
    scope.model_version = std::move(version);
    return scope;
}

std::vector<Uuid> ids_of(const std::vector<TopicHit>& hits) {
    std::vector<Uuid> out;
    for (const auto& hit : hits) out.push_back(hit.entry.id);
    return out;
}

class BrowseTopic75 : public ::testing::Test {
protected:
    // 76 notes: 75 contain "garden" and the last is "kitchen", so a total of 75 shows that the
    // search filters and doesn't simply count the notebook.
    static std::vector<Entry> garden_notes() {
        std::vector<Entry> entries;
        for (int n = 1; n <= 75; ++n)
            entries.push_back(note(n, "garden note " + std::to_string(n)));
        entries.push_back(note(76, "kitchen"));
        return entries;
    }
    // conn must stay declared above lease: members are built in declaration order, and lease is
    // constructed from conn.
    quorvane_storage::Connection conn = notebook(garden_notes());
    TestLease lease{conn};
};

TEST_F(BrowseTopic75, IdsTotalAndFirstThirty) {
    auto found = topic(lease, nullptr, scope_of("garden"));
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->ids.size(), 75u);
    EXPECT_EQ(found->total, 75u);
    // The first page has to be the 30 leading ids in the same order, so a caller can continue from
    // id 30 without a gap or an overlap.
    const std::vector<Uuid> first(found->ids.begin(), found->ids.begin() + 30);
    EXPECT_EQ(ids_of(found->first_page), first);
}

TEST_F(BrowseTopic75, PagesComeBackInTheRequestedOrder) {
    auto found = topic(lease, nullptr, scope_of("garden"));
    ASSERT_TRUE(found);
    std::vector<Uuid> page(found->ids.begin() + 30, found->ids.begin() + 60);
    auto reversed = page;
    std::reverse(reversed.begin(), reversed.end());
    auto with_gone = page;
    // The note goes after its id was handed out, so page still asks for 30 ids while only 29 can
    // come back.
    ASSERT_TRUE(quorvane_storage::repository::remove(conn, page[3]));
    with_gone.erase(with_gone.begin() + 3);
    // The repeated case uses positions 1 and 0, clear of the removed position 3, so only the
    // duplicate affects its result.
    auto repeated = std::vector<Uuid>{page[1], page[0], page[1]};

    const struct {
        const char* name;
        std::vector<Uuid> asked;
        std::vector<Uuid> expected;
    } cases[] = {
        {"in order, one deleted", page, with_gone},
        {"reversed", reversed, std::vector<Uuid>(with_gone.rbegin(), with_gone.rend())},
        {"a repeated id at its first place", repeated, {page[1], page[0]}},
        {"nothing asked", {}, {}},
    };
    for (const auto& c : cases) {
        auto hits = topic_page(lease, scope_of("garden"), c.asked);
        ASSERT_TRUE(hits) << c.name;
        EXPECT_EQ(ids_of(*hits), c.expected) << c.name;
    }
}

TEST(BrowseTopic, EmbedsTheRailQueryOnlyForItsOwnModel) {
    auto conn = notebook({note(1, "garden")});
    TestLease lease(conn);
    const struct {
        const char* name;
        topic::TopicScope scope;
        std::size_t embeddings;
    } cases[] = {
        {"same model, rail query", scope_of("garden", "my garden"), 1},
        {"same model, no rail query", scope_of("garden"), 0},
        {"another model", scope_of("garden", "my garden", "other-model"), 0},
    };
    for (const auto& c : cases) {
        // A new embedder for each case starts the count at zero. The total stays 1 in each case,
        // so skipping the embedding doesn't cost the match.
        TestEmbedder embedder;
        auto found = topic(lease, &embedder, c.scope);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->total, 1u) << c.name;
        EXPECT_EQ(embedder.embedded.size(), c.embeddings) << c.name;
    }
}

TEST(BrowseTopic, EmptyTopic) {
    auto conn = notebook({note(1, "kitchen")});
    TestLease lease(conn);
    auto found = topic(lease, nullptr, scope_of("garden"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->ids.empty());
    EXPECT_TRUE(found->first_page.empty());
    EXPECT_EQ(found->total, 0u);
}

TEST(BrowseTopic, ChangedGenerationCancelsTopicAndPage) {
    auto conn = notebook({note(1, "garden")});
    // Each round sets exactly one of the two flags, on a lease of its own so that nothing carries
    // over. Either way the caller gets a cancelled error, which it can tell apart from an empty
    // topic.
    for (bool refuse : {false, true}) {
        TestLease lease(conn);
        lease.bump_inside = !refuse;
        lease.refuse = refuse;
        auto found = topic(lease, nullptr, scope_of("garden"));
        ASSERT_FALSE(found);
        EXPECT_TRUE(is_cancelled(found.error()));
        auto page = topic_page(lease, scope_of("garden"), {id_of(1)});
        ASSERT_FALSE(page);
        EXPECT_TRUE(is_cancelled(page.error()));
    }
}

TEST(BrowseTopic, LoadKeepsTheRowsOrderAndSkipsGoneNotes) {
    auto conn = notebook({note(1, "a"), note(2, "b"), note(3, "c")});
    auto rows = quorvane_storage::windows::topic_rows_by_id(conn, {id_of(1), id_of(2), id_of(3)});
    ASSERT_TRUE(rows);
    // Sorting by descending rowid gives load an order other than the one the ids were asked in.
    // With note 2 removed after its row was read, the result must be 3, 1.
    std::sort(rows->begin(), rows->end(),
              [](const auto& a, const auto& b) { return a.rowid > b.rowid; });
    ASSERT_TRUE(quorvane_storage::repository::remove(conn, id_of(2)));
    auto loaded = load(conn, *rows);
    ASSERT_TRUE(loaded);
    std::vector<Uuid> ids;
    for (const auto& e : *loaded) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<Uuid>{id_of(3), id_of(1)}));
}

}  // namespace
}  // namespace quorvane_ask::browse
