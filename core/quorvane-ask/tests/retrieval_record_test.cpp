// The plan's starter chip and the retrieval record's invariants.
#include <gtest/gtest.h>

#include "quorvane_ask/chips.hpp"
#include "quorvane_ask/orchestrator/retrieval.hpp"

namespace quorvane_ask {
namespace {

namespace p = planner::plan;

// Sets only the label and leaves the other members of the period empty, enough for a chip chosen
// by plan kind and label.
planner::periods::Period labelled(std::string label) {
    return {std::move(label), {}, {}};
}

TEST(StarterChip, FromEachPlan) {
    using K = StarterChipKey;
    // A Due plan gives the overdue chip when its label starts with the whole word "overdue":
    // "overdue this week" does, "over" does not and falls to the due chip. A summary gives the
    // weekly chip even for "last month". Plans tied to a category, a search or a topic give none.
    const struct {
        planner::AskPlan plan;
        std::optional<K> chip;
    } cases[] = {
        {p::Briefing{}, K{K::Briefing}},
        {p::OpenItems{}, K{K::StillOpen}},
        {p::Summary{labelled("last month")}, K{K::SummarizeWeek}},
        {p::Due{labelled("overdue")}, K{K::Overdue}},
        {p::Due{labelled("overdue this week")}, K{K::Overdue}},
        {p::Due{labelled("due today")}, K{K::DueThisWeek}},
        {p::Due{labelled("coming up")}, K{K::DueThisWeek}},
        {p::Due{labelled("over")}, K{K::DueThisWeek}},
        {p::Completed{labelled("this week")}, K{K::FinishedThisWeek}},
        {p::Category{"ID", "Work", false}, std::nullopt},
        {p::Semantic{}, std::nullopt},
        {p::TopicDone{"the boat"}, std::nullopt},
    };
    // The variant index in the message tells which kind of plan failed.
    for (const auto& c : cases) EXPECT_EQ(K::from_plan(c.plan), c.chip) << c.plan.index();
    EXPECT_EQ(K{K::FinishedThisWeek}.wire_name(), "finishedThisWeek");
}

// Builds a record that already holds the invariants: n entries with distinct ids, all inside the
// confident band, and no scores or groups.
orchestrator::Retrieval with_entries(std::size_t n) {
    orchestrator::Retrieval r;
    for (std::size_t i = 0; i < n; ++i) {
        char id[48];  // room for any size_t, though the ids stay 36 characters
        // Twelve padded digits after the 24-character prefix make up the 36 of a UUID; i = 2 ends
        // in 000000000002.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", i);
        r.entries.push_back(Entry::make(*quorvane_storage::domain::Uuid::parse(id), "n", {}));
    }
    r.confident = n;
    return r;
}

// Scores and groups may each be empty or have one element per entry, and confident may not exceed
// the entry count.
TEST(RetrievalRecord, Invariants) {
    const struct {
        const char* name;
        std::function<void(orchestrator::Retrieval&)> change;
        bool holds;
    } cases[] = {
        {"structural: no scores, one empty group per entry",
         [](auto& r) { r.groups.assign(r.entries.size(), {}); }, true},
        {"scores one per entry", [](auto& r) { r.scores.assign(3, 0.5f); }, true},
        {"scores short", [](auto& r) { r.scores.assign(2, 0.5f); }, false},
        {"groups long", [](auto& r) { r.groups.assign(4, {}); }, false},
        {"confident past the entries", [](auto& r) { r.confident = 4; }, false},
        {"a band then possibly related", [](auto& r) { r.confident = 1; }, true},
        {"collapse keeps all",
         [](auto& r) {
             // The middle number is the kept count and must equal the three entries.
             r.topic_collapse = orchestrator::TopicCollapse{9, 3, 2};
         },
         true},
        {"collapse with scores",
         [](auto& r) {
             r.topic_collapse = orchestrator::TopicCollapse{9, 3, 2};
             // Three scores would be valid alone; it is their presence beside a collapse that
             // breaks the record.
             r.scores.assign(3, 1.f);
         },
         false},
        {"collapse whose kept differs",
         [](auto& r) {
             r.topic_collapse = orchestrator::TopicCollapse{9, 2, 2};
         },
         false},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps one change from leaking into the next.
        auto r = with_entries(3);
        c.change(r);
        EXPECT_EQ(orchestrator::holds_invariants(r), c.holds) << c.name;
    }
}

TEST(RetrievalRecord, TheFirstPresentCategoryDecidesTheScope) {
    auto r = with_entries(0);
    const auto a = *quorvane_storage::domain::Uuid::parse("A0000000-0000-4000-8000-000000000000");
    const auto b = *quorvane_storage::domain::Uuid::parse("B0000000-0000-4000-8000-000000000000");
    EXPECT_FALSE(r.scope_category());
    // Fields are set from the weakest to the strongest, so each step has to override the one
    // before. Alternating a and b makes the expected value change every time; an order that
    // ignored the newly set field would fail.
    r.gate_category = a;
    EXPECT_EQ(r.scope_category(), a);
    r.about_category = b;
    EXPECT_EQ(r.scope_category(), b);
    r.category = a;
    EXPECT_EQ(r.scope_category(), a);
}

}  // namespace
}  // namespace quorvane_ask
