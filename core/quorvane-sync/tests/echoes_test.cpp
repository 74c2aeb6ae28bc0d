/*
 * Checks how a device's own ops are sifted against a merged state: ops the state already reflects
 * are dropped, the rest stay in order. The tests share the state from echo_state and place ops
 * just before, at or after its stamps, so one step of the clock value decides the outcome.
 * drop_echoes sifts the ops, never_merged finds records whose own ops the state can't have taken
 * in, and holds_stamp looks for one exact stamp.
 */
#include "echoes.hpp"

#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

using engine::drop_echoes;
using engine::holds_stamp;
using engine::never_merged;

constexpr std::uint64_t kEchoMs = 1'783'762'000'000;

Op write_op(int record, Hlc hlc, int device_n, std::vector<RegisterWrite> writes) {
    return Op{hlc, device(device_n), rid(record), DocType::note(), false, std::move(writes)};
}
RegisterWrite text_write(std::string text) { return RegisterWrite{1, std::nullopt, RegisterValue::text(std::move(text))}; }

// Note 1 holds text and pin written by device 1 at kEchoMs, and a delete
// stamp at kEchoMs + 5; it was created at kEchoMs.
State echo_state() {
    State state;
    auto record = record_of(DocType::note(), 1, static_cast<std::int64_t>(kEchoMs));
    record.slots[1] = slot(at_ms(kEchoMs), RegisterValue::text("words"));
    // The pin slot is two steps newer than the text slot, so an own write at + 1 is news for
    // register 1 but already overwritten for register 6.
    record.slots[6] = slot(at_ms(kEchoMs) + 2, RegisterValue::boolean(true));
    state.records.emplace(RecordKey{record.id, record.doc}, record);
    auto deleted = record_of(DocType::note(), 2, static_cast<std::int64_t>(kEchoMs));
    // The delete stamp sits on note 2; note 1 stays undeleted, which the case of a record never
    // deleted relies on.
    deleted.deleted = stamp_at(at_ms(kEchoMs) + 5);
    state.records.emplace(RecordKey{deleted.id, deleted.doc}, deleted);
    return state;
}

TEST(Echoes, own_ops_the_state_reflects_are_dropped_and_every_other_op_kept) {
    const State state = echo_state();
    struct Case {
        const char* what;
        Op op;
        bool kept;
    };
    // Age alone doesn't make an echo: the write at - 1 is older than the text slot yet kept,
    // because it also precedes the record's creation. A creation time 10 ms earlier than the
    // record's is kept as well, since it would still change the record.
    const Case cases[] = {
        {"own text write at the slot's stamp", write_op(1, at_ms(kEchoMs), 1, {text_write("words")}), false},
        {"own write made before the record's creation", write_op(1, at_ms(kEchoMs) - 1, 1, {text_write("older")}), true},
        {"own write that a newer slot overwrote", write_op(1, at_ms(kEchoMs) + 1, 1, {RegisterWrite{6, std::nullopt, RegisterValue::boolean(false)}}), false},
        {"own write newer than the slot", write_op(1, at_ms(kEchoMs) + 1, 1, {text_write("newer")}), true},
        {"the same write from another device", write_op(1, at_ms(kEchoMs), 2, {text_write("words")}), true},
        {"own write on a record the state lacks", write_op(7, at_ms(kEchoMs), 1, {text_write("words")}), true},
        {"own write to an empty slot", write_op(1, at_ms(kEchoMs), 1, {RegisterWrite{3, std::nullopt, RegisterValue::boolean(true)}}), true},
        {"own forget write", write_op(1, at_ms(kEchoMs) + 9, 1, {RegisterWrite{kForgetTag, std::nullopt, RegisterValue::integer(1)}}), true},
        {"own creation time the record already has", write_op(1, at_ms(kEchoMs), 1, {text_write("words"), RegisterWrite{kCreatedTag, std::nullopt, RegisterValue::integer(static_cast<std::int64_t>(kEchoMs))}}), false},
        {"own creation time earlier than the record's", write_op(1, at_ms(kEchoMs) + 3, 1, {RegisterWrite{kCreatedTag, std::nullopt, RegisterValue::integer(static_cast<std::int64_t>(kEchoMs) - 10)}}), true},
        {"own write without registers on a held record", write_op(1, at_ms(kEchoMs) + 3, 1, {}), false},
        {"own delete at the delete stamp", Op{at_ms(kEchoMs) + 5, device(1), rid(2), DocType::note(), true, {}}, false},
        {"own delete newer than the delete stamp", Op{at_ms(kEchoMs) + 6, device(1), rid(2), DocType::note(), true, {}}, true},
        {"own delete of a record never deleted", Op{at_ms(kEchoMs) + 6, device(1), rid(1), DocType::note(), true, {}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each op goes through alone, so the result holds one op or none.
        const auto kept = drop_echoes(std::span<const Op>(&c.op, 1), state, device(1), {});
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u);
    }
}

TEST(Echoes, a_protected_or_never_merged_record_keeps_its_own_ops_in_order) {
    const State state = echo_state();
    const std::vector<Op> ops = {
        write_op(1, at_ms(kEchoMs), 1, {text_write("words")}),
        write_op(2, at_ms(kEchoMs) - 100, 1, {text_write("early")}),
        write_op(1, at_ms(kEchoMs) + 1, 2, {text_write("theirs")}),
    };
    // Note 2 was created after device 1's op on it: never merged.
    const auto unmerged = never_merged(std::span<const std::vector<Op>>(&ops, 1), state, device(1));
    // Note 1 stays out of the set: device 1's op on it is at the creation time, not before it.
    EXPECT_EQ(unmerged, (engine::RecordSet{{DocType::note(), rid(2)}}));

    // ops[0] goes as an echo; ops[1] stays though no record is protected, and ops[2] stays because
    // device 2 wrote it.
    auto kept = drop_echoes(ops, state, device(1), {});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], ops[1]);
    EXPECT_EQ(kept[1], ops[2]);

    kept = drop_echoes(ops, state, device(1), {{DocType::note(), rid(1)}});
    EXPECT_EQ(kept, ops);
}

TEST(Echoes, a_state_holds_an_op_by_its_delete_stamp_or_a_written_slot_stamp) {
    const State state = echo_state();
    // The text differs from the stored words: the stamp decides here, not the value.
    EXPECT_TRUE(holds_stamp(state, write_op(1, at_ms(kEchoMs), 1, {text_write("anything")})));
    EXPECT_FALSE(holds_stamp(state, write_op(1, at_ms(kEchoMs), 2, {text_write("words")})));
    // This is the pin slot's stamp, but the op writes the text slot, so a match elsewhere in the
    // record doesn't count.
    EXPECT_FALSE(holds_stamp(state, write_op(1, at_ms(kEchoMs) + 2, 1, {text_write("words")})));
    EXPECT_TRUE(holds_stamp(state, Op{at_ms(kEchoMs) + 5, device(1), rid(2), DocType::note(), true, {}}));
    EXPECT_FALSE(holds_stamp(state, write_op(9, at_ms(kEchoMs), 1, {text_write("words")})));
    EXPECT_FALSE(holds_stamp(state, write_op(1, at_ms(kEchoMs), 1, {RegisterWrite{kForgetTag, std::nullopt, RegisterValue::integer(1)}})));
}

}  // namespace
}  // namespace quorvane_sync::testing
