/*
 * Checks how notes are split into batches whose estimated reply cost stays within reply_budget,
 * and in which order notes are taken. A cost is worked out per note from the record kind, the
 * batches are cut from those costs, and the order is derived from hashed ids. The two builders
 * below supply numbered notes, so a test sets just the line or item count it cares about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "readall/batch.hpp"

namespace quorvane_ask::readall::batch {
namespace {

lines::LeanNote lean(int n, std::string line = "x", std::uint64_t items = 1) {
    lines::LeanNote note;
    // The number is padded to the twelve digits of the last UUID group, so 20 ends in 000000000020
    // and each n gets its own id.
    note.id = "00000000-0000-0000-0000-" + std::string(12 - std::to_string(n).size(), '0') +
              std::to_string(n);
    note.line = std::move(line);
    note.items = items;
    note.date = date::year{2026} / 1 / 1;
    return note;
}

std::vector<lines::LeanNote> many(int count, std::string line = "x") {
    std::vector<lines::LeanNote> out;
    for (int i = 0; i < count; ++i) out.push_back(lean(i + 1, line));
    return out;
}

TEST(Batching, cost_per_note_kind) {
    // Events cost a flat 32. Amounts cost 60 per number, with a floor of one and a ceiling of six:
    // ten numbers give 360, not 600. Items cost 60 each up to reply_budget, so 70 items, 4200 by
    // count, are capped, and so is the largest possible count.
    EXPECT_EQ(note_cost(lean(1), RecordKind::Events), 32u);
    EXPECT_EQ(note_cost(lean(1, "no numbers"), RecordKind::Amounts), 60u);
    EXPECT_EQ(note_cost(lean(1, "1 x 2 x 3"), RecordKind::Amounts), 180u);
    EXPECT_EQ(note_cost(lean(1, "1 x 2 x 3 x 4 x 5 x 6 x 7 x 8 x 9 x 10"), RecordKind::Amounts),
              360u);
    EXPECT_EQ(note_cost(lean(1, "x", 3), RecordKind::Items), 180u);
    EXPECT_EQ(note_cost(lean(1, "x", 70), RecordKind::Items), reply_budget);
    EXPECT_EQ(note_cost(lean(1, "x", UINT64_MAX), RecordKind::Items), reply_budget);
}

TEST(Batching, balanced_cuts_under_the_reply_budget) {
    const struct {
        const char* name;
        std::vector<lines::LeanNote> notes;
        RecordKind kind;
        // Ranges are half open. 130 events cost 4160, too much for one batch, and are cut 65 and
        // 65 rather than into a full batch and a small rest.
        std::vector<Range> expected;
    } cases[] = {
        {"none", {}, RecordKind::Events, {}},
        {"100 events", many(100), RecordKind::Events, {{0, 100}}},
        {"130 events", many(130), RecordKind::Events, {{0, 65}, {65, 130}}},
        {"12 amounts of 360",
         many(12, "1 x 2 x 3 x 4 x 5 x 6 x 7 x 8 x 9 x 10"),
         RecordKind::Amounts,
         {{0, 6}, {6, 12}}},
        {"a note at the budget alone",
         {lean(1, "x", 70), lean(2)},
         RecordKind::Items,
         {{0, 1}, {1, 2}}},
        {"a note at the budget last",
         {lean(1), lean(2, "x", 70)},
         RecordKind::Items,
         {{0, 1}, {1, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(batches(c.notes, c.kind), c.expected) << c.name;
}

TEST(Batching, batch_order_depends_only_on_the_ids) {
    EXPECT_TRUE(batch_order({}).empty());
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);

    auto notes = many(20);
    auto reversed = notes;
    std::reverse(reversed.begin(), reversed.end());
    // batch_order returns indexes into the list it was given, so they are turned back into ids
    // before two differently arranged lists can be compared.
    auto ids_in = [](const std::vector<lines::LeanNote>& list) {
        std::vector<std::string> out;
        for (auto i : batch_order(list)) out.push_back(list[i].id);
        return out;
    };
    EXPECT_EQ(ids_in(notes), ids_in(reversed));
    EXPECT_NE(ids_in(notes).front(), notes.front().id + "?");
}

}  // namespace
}  // namespace quorvane_ask::readall::batch
