/*
 * Runs searches over an in-memory notebook and checks which notes come back, which arm found them
 * and when a search gives no answer. Most tests build notes, wrap the connection in a TestLease
 * and call search with a TestEmbedder, or with null to search by words alone; found_of then
 * unpacks the outcome. The embedder gives every text the vector {1, 0}, so a note stored with that
 * vector is a perfect neighbour of any query, whatever its words. The lease count and the list of
 * embedded texts show how far a search got.
 */
#include <gtest/gtest.h>

#include <functional>
#include <quorvane_storage/write.hpp>
#include <quorvane_support/utf8.hpp>

#include "browse_doubles.hpp"
#include "quorvane_ask/browse/search.hpp"

namespace quorvane_ask::browse {
namespace {

using namespace quorvane_ask::testing;

// ASSERT macros need a function that returns void, so the checks here only report. If the outcome
// holds NotSearchable, std::get then throws and ends the test.
Found found_of(AskResult<SearchOutcome> outcome) {
    EXPECT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_TRUE(std::holds_alternative<Found>(*outcome));
    return std::get<Found>(std::move(*outcome));
}

std::vector<Uuid> ids_of(const std::vector<Hit>& hits) {
    std::vector<Uuid> out;
    for (const auto& hit : hits) out.push_back(hit.entry.id);
    return out;
}

// Length is counted in visible characters after trimming: "e" with a combining accent is two code
// points but one cluster, so it is too short. Trimming also takes the no-break and the ideographic
// space. A single Han, Hangul or Katakana character is enough, including one beyond the 16-bit
// range.
TEST(BrowseSearchable, NeedsTwoClustersOrOneCjkCharacter) {
    const struct {
        const char* text;
        bool searchable;
    } cases[] = {
        {"", false},       {"   \t\n", false},       {"a", false},     {" a ", false},
        {"7", false},      {"e\u0301", false},       {"ab", true},     {" ab ", true},
        {"\u65E5", true},  {"\uD55C", true},         {"\u30AB", true}, {"\U00020000", true},
        {"\u00E9", false}, {"\u00A0a\u3000", false},
    };
    for (const auto& c : cases) EXPECT_EQ(searchable(c.text), c.searchable) << c.text;
}

TEST(BrowseSearch, TooShortReadsNothing) {
    auto conn = notebook({note(1, "a note")});
    TestLease lease(conn);
    TestEmbedder embedder;
    for (const char* query : {"a", "   ", ""}) {
        auto outcome = search(lease, &embedder, query);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<NotSearchable>(*outcome)) << query;
    }
    // The length check comes first, so neither the notebook nor the embedder is touched.
    EXPECT_EQ(lease.leases, 0);
    EXPECT_TRUE(embedder.embedded.empty());
}

// The character is found inside a longer word, and each query reaches only the note that contains
// it.
TEST(BrowseSearch, SingleHanOrHangulCharacterIsSearched) {
    auto conn =
        notebook({note(1, "\u6771\u4EAC\u30BF\u30EF\u30FC"), note(2, "\uD55C\uAD6D \uC74C\uC2DD")});
    TestLease lease(conn);
    for (const char* query : {"\u6771", "\uD55C"}) {
        const Found found = found_of(search(lease, nullptr, query));
        EXPECT_EQ(found.total, 1u) << query;
        EXPECT_EQ(found.matches.size(), 1u) << query;
    }
}

TEST(BrowseSearch, LongQueryIsCutToItsFirst500Characters) {
    auto conn = notebook({note(1, "nothing here")});
    TestLease lease(conn);
    TestEmbedder embedder;
    // The two leading spaces show the order of the steps: trimming comes before the cut. The other
    // way round they would use up two of the 500 places and only 498 letters would be embedded.
    const std::string query = "  " + std::string(2000, 'x');
    (void)found_of(search(lease, &embedder, query));
    ASSERT_EQ(embedder.embedded.size(), 1u);
    EXPECT_EQ(embedder.embedded[0], std::string(500, 'x'));
}

TEST(BrowseSearch, MatchesStopAt100AndTotalCountsEvery) {
    std::vector<Entry> entries;
    for (int n = 1; n <= 150; ++n) entries.push_back(note(n, "garden plan " + std::to_string(n)));
    // This note lacks the query's words, so a total of 150 shows that matches are counted, not
    // notes.
    entries.push_back(note(151, "kitchen"));
    auto conn = notebook(entries);
    TestLease lease(conn);
    const Found found = found_of(search(lease, nullptr, "garden plan"));
    EXPECT_EQ(found.matches.size(), 100u);
    EXPECT_EQ(found.total, 150u);
    EXPECT_FALSE(found.did_you_mean);
    for (const auto& hit : found.matches) EXPECT_EQ(hit.arm, HitArm::Bm25);
}

// A note found by its words is a match, with or without a vector hit; one found by its vector
// alone is related. The total counts matches only, so it is 2 here although three notes come back.
TEST(BrowseSearch, ArmsSortHitsIntoMatchesAndRelated) {
    auto conn = notebook({
        note(1, "garden tools", {1.0f, 0.0f}),         // both lists
        note(2, "garden seeds"),                       // words only: no vector stored
        note(3, "a shovel and a rake", {1.0f, 0.0f}),  // vectors only
    });
    TestLease lease(conn);
    TestEmbedder embedder;
    const Found found = found_of(search(lease, &embedder, "garden"));
    EXPECT_TRUE(found.used_embedder);
    ASSERT_EQ(found.matches.size(), 2u);
    EXPECT_EQ(found.matches[0].entry.id, id_of(1));
    EXPECT_EQ(found.matches[0].arm, HitArm::Both);
    EXPECT_EQ(found.matches[1].arm, HitArm::Bm25);
    EXPECT_EQ(ids_of(found.related), std::vector<Uuid>{id_of(3)});
    EXPECT_EQ(found.related[0].arm, HitArm::Semantic);
    EXPECT_EQ(found.total, 2u);
}

// All eight notes are equally near the query and none contains its word, so the limit of five is
// the only thing that holds them back. The total stays 0.
TEST(BrowseSearch, RelatedStopsAtFive) {
    std::vector<Entry> entries;
    for (int n = 1; n <= 8; ++n)
        entries.push_back(note(n, "unrelated words " + std::to_string(n), {1.0f, 0.0f}));
    auto conn = notebook(entries);
    TestLease lease(conn);
    TestEmbedder embedder;
    const Found found = found_of(search(lease, &embedder, "garden"));
    EXPECT_TRUE(found.matches.empty());
    EXPECT_EQ(found.related.size(), 5u);
    EXPECT_EQ(found.total, 0u);
}

// Both notes have a stored vector, but with no query vector to compare it to, the second note is
// not found at all.
TEST(BrowseSearch, WithoutEmbedderOnlyWordsCount) {
    auto conn = notebook({note(1, "garden tools", {1.0f, 0.0f}), note(2, "a rake", {1.0f, 0.0f})});
    TestLease lease(conn);
    const Found found = found_of(search(lease, nullptr, "garden"));
    EXPECT_FALSE(found.used_embedder);
    EXPECT_TRUE(found.related.empty());
    ASSERT_EQ(found.matches.size(), 1u);
    EXPECT_EQ(found.matches[0].arm, HitArm::Bm25);
}

// With an embedder that cannot read CJK, a mostly CJK query relates to nothing, and a Latin query
// skips the notes that are mostly CJK. An embedder that can read it relates the same query to both
// notes.
TEST(BrowseSearch, EmbedderBlindToCjkRelatesNoCjkText) {
    auto conn = notebook({
        note(1, "\u6771\u4EAC\u306E\u4F1A\u8B70", {1.0f, 0.0f}),  // mostly Han and kana
        note(2, "a rake for the yard", {1.0f, 0.0f}),
    });
    TestLease lease(conn);
    const struct {
        const char* query;
        bool cjk;
        std::vector<Uuid> related;
    } cases[] = {
        {"\u4EAC\u90FD\u306E\u5929\u6C17", false, {}},
        {"\u4EAC\u90FD\u306E\u5929\u6C17", true, {id_of(2), id_of(1)}},
        {"shovel", false, {id_of(2)}},
    };
    for (const auto& c : cases) {
        TestEmbedder embedder(c.cjk);
        const Found found = found_of(search(lease, &embedder, c.query));
        auto related = ids_of(found.related);
        // Both notes carry the same vector and so tie; sorting the ids keeps the test from
        // depending on how a tie is ordered.
        std::sort(related.begin(), related.end());
        auto expected = c.related;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(related, expected) << c.query << " cjk=" << c.cjk;
    }
}

// Digits, spaces and punctuation do not count. The embedder is ruled out only when CJK letters
// outnumber the others: two against two still passes, three against one does not. No embedder at
// all counts as able to read.
TEST(BrowseSearch, EmbedderReadsCountsLettersAlone) {
    TestEmbedder blind(false), reader(true);
    const struct {
        const char* text;
        bool blind;
    } cases[] = {
        {"", true},  // no letters
        {"1234 !!", true},
        {"\u6771\u4EAC ab", true},  // two against two
        {"\u6771\u4EAC\u90FD a", false},
        {"\uD55C\uAD6D\uC5B4", false},
        {"\u00AA\u00E9 \u6771", true},  // ª and é are letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(embedder_reads(&blind, c.text), c.blind) << c.text;
        EXPECT_TRUE(embedder_reads(&reader, c.text));
        EXPECT_TRUE(embedder_reads(nullptr, c.text));
    }
}

TEST(BrowseSearch, SuggestionDifferingOnlyInAsciiCaseIsDropped) {
    const struct {
        const char* query;
        std::optional<std::string> suggestion;
        std::optional<std::string> offered;
    } cases[] = {
        {"meeting", "Meeting", std::nullopt},
        {"MEETING notes", "meeting Notes", std::nullopt},
        {"meting", "meeting", "meeting"},
        {"\u00C9t\u00E9", "\u00E9t\u00E9", "\u00E9t\u00E9"},  // a non-ASCII capital is a change
        {"meeting", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered_suggestion(c.query, c.suggestion), c.offered) << c.query;
}

// "gardn tools" has no matches although a note contains "tools", so one unknown word is enough to
// leave a query without word matches. The fix then changes that word and keeps the other.
// "orchard" gets no fix because no word in the notes is close to it.
TEST(BrowseSearch, SpellingFixOnlyWhenNothingMatchedByWord) {
    auto conn = notebook({note(1, "garden tools"), note(2, "the garden gate")});
    TestLease lease(conn);
    const struct {
        const char* query;
        std::optional<std::string> fix;
        std::size_t matches;
    } cases[] = {
        {"gardn", "garden", 0},
        {"gardn tools", "garden tools", 0},
        {"garden", std::nullopt, 2},
        {"orchard", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const Found found = found_of(search(lease, nullptr, c.query));
        EXPECT_EQ(found.did_you_mean, c.fix) << c.query;
        EXPECT_EQ(found.matches.size(), c.matches) << c.query;
    }
}

// The vocabulary is kept between searches: each step's fix must be the one
// the notebook's words at that step give, whether the change came through a
// write transaction or around it.
TEST(BrowseSearch, SpellingFixFollowsTheNotebooksEdits) {
    auto conn = notebook({note(1, "garden tools"), note(2, "the garden gate")});
    TestLease lease(conn);
    // The upsert runs inside a write transaction, unlike bare below, which goes straight to the
    // connection. An ASSERT that fails in a lambda leaves only the lambda, so the loop goes on
    // with the next step.
    const auto in_write = [&](const Entry& entry) {
        auto done = quorvane_storage::write(conn, [&](quorvane_storage::Connection& c) {
            return quorvane_storage::repository::upsert(c, entry);
        });
        ASSERT_TRUE(done) << done.error().to_string();
    };
    const auto removed = [&](int n) {
        auto done = quorvane_storage::write(
            conn, [&](quorvane_storage::Connection& c) -> quorvane_storage::StorageResult<void> {
                QV_TRY(quorvane_storage::repository::remove(c, id_of(n)));
                return {};
            });
        ASSERT_TRUE(done) << done.error().to_string();
    };
    const auto bare = [&](const Entry& entry) {
        auto done = quorvane_storage::repository::upsert(conn, entry);
        ASSERT_TRUE(done) << done.error().to_string();
    };
    // The steps build on one another and must keep their order. Replacing note 1 leaves "garden"
    // in note 2 alone, so removing note 2 takes the word out of the notebook and "gardn" loses its
    // fix. In the same way note 4 first brings "meadow" and then overwrites it with "harbour",
    // after which "meadw" has nothing to be corrected to.
    const struct {
        const char* step;
        std::function<void()> change;
        const char* query;
        std::optional<std::string> fix;
    } steps[] = {
        {"first search", [] {}, "gardn gaet", "garden gate"},
        {"a note added", [&] { in_write(note(3, "orchard ladder")); }, "ocrhard", "orchard"},
        {"a note's text replaced", [&] { in_write(note(1, "kitchen tools")); }, "kitchn tols",
         "kitchen tools"},
        {"the last garden gone", [&] { removed(2); }, "gardn", std::nullopt},
        {"a write around the transaction", [&] { bare(note(4, "meadow")); }, "meadw", "meadow"},
        {"after it, again in a write", [&] { in_write(note(4, "harbour")); }, "meadw",
         std::nullopt},
    };
    for (const auto& s : steps) {
        s.change();
        const Found found = found_of(search(lease, nullptr, s.query));
        // A fix is offered only when no note matches by word, so a match here would hide what the
        // step is about.
        EXPECT_TRUE(found.matches.empty()) << s.step;
        EXPECT_EQ(found.did_you_mean, s.fix) << s.step;
    }
}

TEST(BrowseSearch, HitsCarryTheirHighlightedSnippet) {
    auto conn = notebook({note(1, "**Garden** tools for spring")});
    TestLease lease(conn);
    const Found found = found_of(search(lease, nullptr, "garden"));
    ASSERT_EQ(found.matches.size(), 1u);
    EXPECT_EQ(found.matches[0].snippet.text, "Garden tools for spring");  // Markdown removed
    // The range is counted in the cleaned text: "Garden" begins at 0, not at 2 as it does behind
    // the stored asterisks.
    EXPECT_EQ(found.matches[0].snippet.ranges, (std::vector<Range>{{0, 6}}));
}

// A search gives its result only if the notebook's generation is the same at the end as at the
// start. A change after the notebook work discards hits that were already read, and a lease that
// returns without running the work also ends as cancelled, not as an empty result.
TEST(BrowseSearch, ChangedGenerationCancels) {
    auto conn = notebook({note(1, "garden tools")});
    const struct {
        const char* name;
        bool bump_inside;
        bool bump_while_embedding;
        bool refuse;
    } cases[] = {
        {"after the notebook work", true, false, false},
        {"while embedding", false, true, false},
        {"lease did not run", false, false, true},
    };
    for (const auto& c : cases) {
        TestLease lease(conn);
        lease.bump_inside = c.bump_inside;
        lease.refuse = c.refuse;
        TestEmbedder embedder;
        // The hook bumps the counter in the middle of the embed call, as if the notebook had
        // changed meanwhile.
        if (c.bump_while_embedding) embedder.during = [&] { lease.counter.fetch_add(1); };
        auto outcome = search(lease, &embedder, "garden");
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_TRUE(is_cancelled(outcome.error())) << c.name;
        // Embedding comes before the lease, and the generation is checked between the two, so a
        // change during embedding means that the notebook is never opened. A refused lease still
        // counts as one, since the double counts the call before it refuses.
        EXPECT_EQ(lease.leases, c.bump_while_embedding ? 0 : 1) << c.name;
    }
}

TEST(BrowseSearch, ArmWords) {
    EXPECT_EQ(arm_word(HitArm::Bm25), "bm25");
    EXPECT_EQ(arm_word(HitArm::Semantic), "semantic");
    EXPECT_EQ(arm_word(HitArm::Both), "both");
}

}  // namespace
}  // namespace quorvane_ask::browse
