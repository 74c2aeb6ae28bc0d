// Follow-ups about a cited entry, pinning it, and the retrieval query of a
// follow-up question.
#include "referents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/retrieval_query.hpp"

namespace {

using quorvane_ask::referents::Entry;

// Keep n within 0 to 9: the prefix holds 35 characters, so one digit completes the 36 of a UUID,
// and the parse result is dereferenced without a check. The same n gives the same id, which lets
// tests compare entries built separately.
Entry entry(int n) {
    auto id = quorvane_storage::domain::Uuid::parse("00000000-0000-4000-8000-00000000000" +
                                                    std::to_string(n));
    return Entry::make(*id, "entry " + std::to_string(n), {});
}

TEST(Referents, Resolve) {
    const std::vector<Entry> three = {entry(1), entry(2), entry(3)};
    const std::vector<Entry> five = {entry(1), entry(2), entry(3), entry(4), entry(5)};
    // "the last ones" and "that one" single out nothing among three entries. In "the third one or
    // the first one" the answer is 1, although the third is named earlier. "number 12" over five
    // entries has to come back empty and not be read as a 1 followed by a stray digit.
    const struct {
        const char* question;
        const std::vector<Entry>* cited;
        std::optional<int> which;  // 1-based
    } cases[] = {
        {"The last one", &three, 3},
        {"the last ones", &three, std::nullopt},
        {"that one", &three, std::nullopt},
        {"tell me about the second one", &three, 2},
        {"the third one or the first one", &three, 1},
        {"Number 2", &five, 2},
        {"no. 2", &five, 2},
        {"#2", &five, 2},
        {"number 0", &five, std::nullopt},
        {"number 12", &five, std::nullopt},
        {"Number two", &five, 2},
        {"number nine", &five, std::nullopt},
        {"what about the weather", &five, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = quorvane_ask::referents::resolve(c.question, *c.cited);
        if (c.which) {
            // ASSERT stops the test here on an empty result, because the next check dereferences
            // found.
            ASSERT_TRUE(found) << c.question;
            EXPECT_EQ(found->id, (*c.cited)[static_cast<std::size_t>(*c.which - 1)].id)
                << c.question;
        } else {
            EXPECT_FALSE(found) << c.question;
        }
    }
    // With a single cited entry "this one" is unambiguous, while an empty list has no last entry
    // to give.
    const std::vector<Entry> one = {entry(1)};
    EXPECT_TRUE(quorvane_ask::referents::resolve("this one", one));
    EXPECT_FALSE(quorvane_ask::referents::resolve("the last one", {}));
}

TEST(Referents, PinMovesToTheFrontAndCapsTheCount) {
    const std::vector<Entry> retrieved = {entry(1), entry(2), entry(3), entry(4), entry(5)};
    // Entry 3 is already among the five, so pinning moves it and adds no copy: the size stays 5
    // and the others keep their order behind it.
    const auto [pinned, confident] = quorvane_ask::referents::pin(entry(3), retrieved, 8);
    ASSERT_EQ(pinned.size(), 5u);
    EXPECT_EQ(pinned.front().id, entry(3).id);
    EXPECT_EQ(pinned[1].id, entry(1).id);
    EXPECT_EQ(confident, 5u);
    // Entry 6 is not among the retrieved ones. The count comes out as 3 for a limit of 2, so the
    // pinned entry is counted on top of the limit.
    EXPECT_EQ(quorvane_ask::referents::pin(entry(6), retrieved, 2).second, 3u);
}

TEST(RetrievalQuery, FollowUpsArePrefixed) {
    using quorvane_ask::ChatMessage;
    using quorvane_ask::Role;
    using quorvane_ask::planner::retrieval_query;
    // The prefix is the user's earlier message, not the assistant's reply. The four-word sofa
    // question takes it without any pointing word, while the nine-word one stands alone.
    const std::vector<ChatMessage> lisbon = {{"trip to Lisbon", Role::User},
                                             {"It was in May.", Role::Assistant}};
    EXPECT_EQ(retrieval_query("And the next one?", lisbon), "trip to Lisbon And the next one?");
    EXPECT_EQ(retrieval_query("Sofa prices this week", lisbon),
              "trip to Lisbon Sofa prices this week");
    EXPECT_EQ(retrieval_query("what were the prices of the sofas we saw", lisbon),
              "what were the prices of the sofas we saw");
    EXPECT_EQ(retrieval_query("what about that?", {}), "what about that?");
    // An empty earlier message acts like no history, so no stray space may appear before the
    // question.
    EXPECT_EQ(retrieval_query("what about that?", {{"", Role::User}}), "what about that?");
}

}  // namespace
