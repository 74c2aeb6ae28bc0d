#include "quorvane_sync/merge.hpp"

#include <gtest/gtest.h>

namespace merge_tests {

using namespace quorvane_sync;

const char* const kDevA = "AAAAAAAA-0000-0000-0000-000000000000";
const char* const kDevB = "BBBBBBBB-0000-0000-0000-000000000000";
const char* const kNoteText = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

RecordId note_id() { return *RecordId::parse(kNoteText); }
DeviceId dev(const char* t) { return *DeviceId::parse(t); }

Op write_op(Hlc hlc, const char* device, std::vector<RegisterWrite> writes,
            DocType doc = DocType::note()) {
    return Op{hlc, dev(device), note_id(), doc, false, std::move(writes)};
}
Op text_op(Hlc hlc, const char* device, std::string text, std::optional<Hlc> base) {
    return write_op(hlc, device, {{1, base, RegisterValue::text(std::move(text))}});
}
Op delete_op(Hlc hlc, const char* device) {
    return Op{hlc, dev(device), note_id(), DocType::note(), true, {}};
}

const RecordMeta& the_note(const State& state) {
    return state.records.at(RecordKey{note_id(), DocType::note()});
}

const Hlc kT = Hlc{1'000'000} << 16;

TEST(Merge, SameHlcOnTwoDevicesIsWonByTheGreaterDeviceInAnyOrder) {
    const std::vector<Op> ops = {text_op(kT, kDevB, "from b", std::nullopt),
                                 text_op(kT, kDevA, "from a", std::nullopt)};
    State forward, backward;
    merge_into(forward, ops);
    merge_into(backward, std::vector<Op>{ops[1], ops[0]});
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(the_note(forward).slots[1]->value, RegisterValue::text("from b"));
    // The two texts were concurrent: the loser is kept, under one id on both sides.
    ASSERT_EQ(forward.conflicts.size(), 1u);
    EXPECT_EQ(forward.conflicts.begin()->second.text, "from a");
    EXPECT_EQ(forward.conflicts.begin()->first, derive_copy_id(note_id(), ops[1].stamp()));
}

TEST(Merge, DeleteStampsAgainstSlotStamps) {
    struct Case {
        const char* what;
        std::vector<Op> ops;
        bool live;
    };
    const Case cases[] = {
        {"a slot equal to the delete stamp does not revive",
         {write_op(kT, kDevA, {{6, std::nullopt, RegisterValue::boolean(true)}}),
          Op{kT, dev(kDevA), note_id(), DocType::note(), true, {}}},
         false},
        {"greater by device id alone revives",
         {delete_op(kT, kDevA), write_op(kT, kDevB, {{6, std::nullopt, RegisterValue::boolean(true)}})},
         true},
        {"an older delete leaves the newer one",
         {delete_op(kT + 5, kDevA), delete_op(kT + 1, kDevB),
          write_op(kT + 3, kDevA, {{6, std::nullopt, RegisterValue::boolean(true)}})},
         false},
        {"a later write revives", {delete_op(kT, kDevA), text_op(kT + 1, kDevA, "x", std::nullopt)},
         true},
    };
    for (const auto& c : cases) {
        State state;
        merge_into(state, c.ops);
        EXPECT_EQ(the_note(state).is_live(), c.live) << c.what;
    }
}

TEST(Merge, TextConflictsFollowTheBases) {
    const Hlc v = kT;  // the version both sides saw
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::vector<std::string> copies;  // texts kept as copies
    };
    const Case cases[] = {
        {"concurrent texts on one base", {text_op(v, kDevA, "v", std::nullopt),
                                          text_op(v + 1, kDevA, "a", v),
                                          text_op(v + 2, kDevB, "b", v)},
         {"a"}},
        {"a write based on the winner", {text_op(v, kDevA, "v", std::nullopt),
                                         text_op(v + 1, kDevB, "b", v)},
         {}},
        {"the same write without a base", {text_op(v, kDevA, "v", std::nullopt),
                                           text_op(v + 1, kDevB, "b", std::nullopt)},
         {"v"}},
        {"equal texts make no copy", {text_op(v, kDevA, "same", std::nullopt),
                                      text_op(v + 1, kDevB, "same", std::nullopt)},
         {}},
        {"late write whose successor was based on it",
         {text_op(v + 1, kDevA, "late", std::nullopt), text_op(v + 2, kDevA, "next", v + 1)},
         {}},
        {"late write whose successor was based on something else",
         {text_op(v + 1, kDevA, "late", std::nullopt), text_op(v + 2, kDevB, "next", v)},
         {"late"}},
        {"concurrent other registers never copy",
         {write_op(v, kDevA, {{6, std::nullopt, RegisterValue::boolean(true)}}),
          write_op(v + 1, kDevB, {{6, std::nullopt, RegisterValue::boolean(false)}})},
         {}},
    };
    for (const auto& c : cases) {
        // Every arrival order gives the same result.
        std::vector<Op> ops = c.ops;
        std::sort(ops.begin(), ops.end(), [](const Op& x, const Op& y) { return x.hlc < y.hlc; });
        std::optional<State> first;
        do {
            State state;
            merge_into(state, ops);
            std::vector<std::string> texts;
            for (const auto& [id, copy] : state.conflicts) texts.push_back(copy.text);
            EXPECT_EQ(texts, c.copies) << c.what;
            if (!first) first = state;
            EXPECT_EQ(state, *first) << c.what;
        } while (std::next_permutation(ops.begin(), ops.end(), [](const Op& x, const Op& y) {
            return x.hlc < y.hlc;
        }));
    }
}

// One device's edits of a note, each served in a page of its own and in any
// order (a push sent again after the relay lost it, a range read twice): a
// device's later write had its earlier ones, so none of its own texts is a
// copy. A base it gave older than its own earlier write, or none, and
// another device's write, are judged as before.
TEST(Merge, OneDevicesOwnEditsArrivingAPageAtATimeInAnyOrder) {
    const Hlc v = kT;
    struct Case {
        const char* what;
        std::vector<Op> ops;
        std::vector<std::string> copies;
    };
    const Case cases[] = {
        {"a chain of one device", {text_op(v, kDevA, "one", std::nullopt), text_op(v + 1, kDevA, "two", v),
                                   text_op(v + 2, kDevA, "three", v + 1), text_op(v + 3, kDevA, "four", v + 2)},
         {}},
        {"a base older than its own earlier write", {text_op(v + 1, kDevA, "one", std::nullopt),
                                                     text_op(v + 2, kDevA, "two", v)},
         {"one"}},
        {"its own write without a base", {text_op(v, kDevA, "one", std::nullopt),
                                          text_op(v + 1, kDevA, "two", std::nullopt)},
         {"one"}},
        {"another device's write over a version not served",
         {text_op(v, kDevA, "one", std::nullopt), text_op(v + 2, kDevB, "theirs", v + 1)},
         {"one"}},
    };
    for (const auto& c : cases) {
        std::vector<Op> ops = c.ops;
        const auto by_hlc = [](const Op& x, const Op& y) { return x.hlc < y.hlc; };
        std::sort(ops.begin(), ops.end(), by_hlc);
        do {
            State state;
            for (const auto& op : ops) merge_into(state, std::vector<Op>{op});
            std::vector<std::string> texts;
            for (const auto& [id, copy] : state.conflicts) texts.push_back(copy.text);
            std::string order;
            for (const auto& op : ops) order += std::to_string(op.hlc - v) + " ";
            EXPECT_EQ(texts, c.copies) << c.what << ", served " << order;
        } while (std::next_permutation(ops.begin(), ops.end(), by_hlc));
    }
}

// Three devices on a note all of them had (v0, written by C): A writes a
// text offline, B writes its own, and A writes over its first text before it
// has seen B's. A's two writes reach a device in their order, B's anywhere
// among them, the pages cut anywhere (one op a page, all in one, or between),
// merged into a state carried from page to page as every device keeps it. The
// two heads, A's last text and B's, are concurrent: the loser is the one
// copy. A's first text was written over by its own author and is never a copy.
TEST(Merge, ATextItsOwnAuthorWroteOverIsNoCopyInAnyArrival) {
    const char* const kDevC = "CCCCCCCC-0000-0000-0000-000000000000";
    const Hlc v0 = kT;
    struct Case {
        const char* what;
        Hlc first, theirs, second;  // A's first text, B's, A's second
        std::optional<Hlc> second_base;
        std::vector<std::string> copies;
    };
    const Case cases[] = {
        {"B's stamped between A's two", v0 + 1, v0 + 2, v0 + 3, v0 + 1, {"B"}},
        {"B's stamped before both", v0 + 2, v0 + 1, v0 + 3, v0 + 2, {"B"}},
        {"B's stamped after both", v0 + 1, v0 + 3, v0 + 2, v0 + 1, {"A second"}},
        // A wrote its second text on v0 again, not on its first: its first
        // and B's were both lost where they were made, and stay copies.
        {"A's second on the first version", v0 + 1, v0 + 2, v0 + 3, v0, {"A first", "B"}},
    };
    const std::vector<Op> had = {text_op(v0, kDevC, "v0", std::nullopt)};
    for (const auto& c : cases) {
        const Op first = text_op(c.first, kDevA, "A first", v0);
        const Op theirs = text_op(c.theirs, kDevB, "B", v0);
        const Op second = text_op(c.second, kDevA, "A second", c.second_base);
        // A's ops in their order, B's at each of the three places.
        const std::vector<std::vector<Op>> served = {
            {theirs, first, second}, {first, theirs, second}, {first, second, theirs}};
        std::optional<State> agreed;
        for (const auto& ops : served) {
            for (unsigned cuts = 0; cuts < 4; ++cuts) {  // a page ends after op 1 (bit 0), after op 2 (bit 1)
                State state;
                merge_into(state, had);
                std::vector<Op> page;
                for (std::size_t i = 0; i < ops.size(); ++i) {
                    page.push_back(ops[i]);
                    if (i + 1 == ops.size() || (cuts >> i & 1u)) {
                        merge_into(state, page);
                        page.clear();
                    }
                }
                std::string order;
                for (const auto& op : ops) order += op.writes[0].value == RegisterValue::text("B") ? "B " : "A ";
                std::vector<std::string> texts;
                for (const auto& [id, copy] : state.conflicts) texts.push_back(copy.text);
                std::sort(texts.begin(), texts.end());
                EXPECT_EQ(texts, c.copies) << c.what << ", served " << order << "cut " << cuts;
                if (!agreed) agreed = state;
                EXPECT_EQ(state, *agreed) << c.what << ", served " << order << "cut " << cuts;
            }
        }
    }
}

TEST(Merge, ALateWriteConsultsTheOutsideLineage) {
    const Hlc v = kT;
    const std::vector<Op> earlier = {text_op(v + 2, kDevB, "next", v + 1)};
    const std::vector<Op> late = {text_op(v + 1, kDevA, "late", std::nullopt)};
    State state;
    merge_into(state, earlier);
    // Without the history the successor is the slot itself, based on the late write.
    merge_into(state, late);
    EXPECT_TRUE(state.conflicts.empty());

    State other;
    merge_into(other, std::vector<Op>{text_op(v + 3, kDevB, "newest", std::nullopt)});
    const auto outside = lineage_of(earlier, [](const Op&, const RegisterWrite&) { return true; });
    merge_into_beside(other, late, outside);
    EXPECT_TRUE(other.conflicts.empty());
    merge_into(other, late);  // without the outside history, it looks concurrent
    EXPECT_EQ(other.conflicts.size(), 1u);
}

TEST(Merge, CreationTimesAndIgnoredWrites) {
    State state;
    const Hlc late = Hlc{5'000} << 16;
    merge_into(state, std::vector<Op>{
                          write_op(late, kDevA, {{255, std::nullopt, RegisterValue::integer(-5)}}),
                      });
    EXPECT_EQ(the_note(state).created, 5'000);
    merge_into(state, std::vector<Op>{
                          write_op(late + 1, kDevA,
                                   {{255, std::nullopt, RegisterValue::integer(1'000)},
                                    {254, std::nullopt, RegisterValue::integer(1)},
                                    {0, std::nullopt, RegisterValue::text("wrong kind")}}),
                      });
    const auto& note = the_note(state);
    EXPECT_EQ(note.created, 1'000);
    for (const auto& slot : note.slots) EXPECT_FALSE(slot);

    merge_into(state, std::vector<Op>{
                          write_op(late, kDevA, {{7, std::nullopt, RegisterValue::boolean(true)}},
                                   DocType::category()),
                          write_op(late, kDevA, {{0, std::nullopt, RegisterValue::integer(1)}},
                                   DocType::from_code(9)),
                      });
    const auto& cat = state.records.at(RecordKey{note_id(), DocType::category()});
    for (const auto& slot : cat.slots) EXPECT_FALSE(slot);
    EXPECT_EQ(state.records.size(), 2u);  // the unknown kind made no record
}

TEST(Merge, AnEditWhoseNoteWasNeverSeenKeepsTheCreationItsBaseShows) {
    const Hlc made = Hlc{2'000} << 16;
    const Hlc edited = Hlc{9'000} << 16;
    struct Case {
        const char* what;
        std::optional<Hlc> base;
        std::int64_t created;
    };
    const Case cases[] = {
        {"written over the first version", made, 2'000},
        {"written on no version", std::nullopt, 9'000},
        {"a base of no time", Hlc{0}, 9'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State state;
        merge_into(state, std::vector<Op>{text_op(edited, kDevB, "later words", c.base)});
        EXPECT_EQ(the_note(state).created, c.created);
        // The creation op arriving after all gives its own time, in either order.
        State both;
        merge_into(both, std::vector<Op>{text_op(edited, kDevB, "later words", c.base),
                                         text_op(made, kDevA, "first words", std::nullopt)});
        EXPECT_EQ(the_note(both).created, 2'000);
    }
}

TEST(Merge, TotalOrderFallsBackToTheEncodings) {
    const auto a = text_op(kT, kDevA, "a", std::nullopt);
    const auto b = text_op(kT, kDevA, "b", std::nullopt);
    EXPECT_TRUE(total_order(a, b) < 0);
    EXPECT_TRUE(total_order(a, a) == 0);
    EXPECT_TRUE(total_order(text_op(kT, kDevB, "a", std::nullopt),
                            text_op(kT + 1, kDevA, "a", std::nullopt)) < 0);
    auto cat = a;
    cat.doc = DocType::category();
    EXPECT_TRUE(total_order(a, cat) < 0);
}

}  // namespace merge_tests
