/*
 * Checks the queue of waiting ops and the table of held text versions through their public calls,
 * using raw SQL to damage rows or to look behind those calls. The outbox tests start with the sync
 * tables made. The held-text tests start without them, because a holding call makes its own table
 * when it has something to store. Ops built by the two helpers feed both halves; what matters
 * about them is their stamp, their base version and whether they write a note's text.
 */
#include "quorvane_sync/store/outbox.hpp"
#include "store/outbox_heads.hpp"

#include <functional>
#include <limits>

#include "store/held.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace outbox = store::outbox;
namespace held = store::held;

// In UTC this is 2026-07-11 09:30:05.000, the text the first test expects to find in the column.
const quorvane_storage::domain::Timestamp kQueuedAt{std::chrono::milliseconds{1'783'762'205'000}};

// A text write to register 1. `base` is the version the text was written on, and nullopt means it
// had none.
Op text_op(int note, Hlc hlc, std::optional<Hlc> base, DocType doc = DocType::note()) {
    return Op{hlc, device(1), rid(note), doc, false, {RegisterWrite{1, base, RegisterValue::text("words")}}};
}

// Starts from a text op and replaces its whole write list, so the base of 5 goes away with the
// text. What is left writes register 6 alone, which makes it an op with no text to hold.
Op pin_op(int note, Hlc hlc) {
    Op op = text_op(note, hlc, 5);
    op.writes = {RegisterWrite{6, 3, RegisterValue::boolean(true)}};
    return op;
}

class SyncOutbox : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
};

TEST_F(SyncOutbox, ops_wait_in_queue_order_until_acknowledged) {
    const Op a = text_op(1, at_ms(10), std::nullopt), b = text_op(2, at_ms(20), 7), c = pin_op(3, at_ms(30));
    for (const auto* op : {&a, &b, &c}) EXPECT_EQ(ok(outbox::enqueue(conn(), *op, kQueuedAt)), outbox::Enqueued::Queued);
    EXPECT_EQ(value("SELECT \"enqueuedAt\" FROM \"sync_outbox\" LIMIT 1"),
              quorvane_storage::Value(std::string("2026-07-11 09:30:05.000")));

    // A limit of 2 returns the two oldest and leaves `c`, and `seq` rises in the order of
    // queueing.
    const auto first_two = ok(outbox::pending(conn(), 2));
    ASSERT_EQ(first_two.size(), 2u);
    EXPECT_EQ(first_two[0].op, a);
    EXPECT_EQ(first_two[1].op, b);
    EXPECT_LT(first_two[0].seq, first_two[1].seq);

    const Stamp acked[] = {a.stamp(), b.stamp()};
    // The result is the number of rows removed: 2 the first time, and 0 for the same stamps again
    // or for an empty list. Neither of those is an error.
    EXPECT_EQ(ok(outbox::ack(conn(), acked)), 2u);
    const auto rest = ok(outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].op, c);
    EXPECT_EQ(ok(outbox::len(conn())), 1u);

    EXPECT_EQ(ok(outbox::ack(conn(), acked)), 0u);  // no longer waiting
    EXPECT_EQ(ok(outbox::ack(conn(), {})), 0u);
}

TEST_F(SyncOutbox, an_op_is_queued_once) {
    Op op = text_op(1, at_ms(10), std::nullopt);
    EXPECT_EQ(ok(outbox::enqueue(conn(), op, kQueuedAt)), outbox::Enqueued::Queued);
    // Changes the contents but not the stamp. The outbox tells ops apart by stamp, so this counts
    // as the same op, and the body stored first is the one that stays.
    op.writes[0].value = RegisterValue::text("other words");
    EXPECT_EQ(ok(outbox::enqueue(conn(), op, kQueuedAt)), outbox::Enqueued::AlreadyWaiting);
    EXPECT_EQ(ok(outbox::len(conn())), 1u);
    EXPECT_EQ(ok(outbox::pending(conn(), 5))[0].op.writes[0].value, RegisterValue::text("words"));
}

TEST_F(SyncOutbox, a_damaged_body_fails_the_batch_even_as_its_last_row) {
    for (int i = 1; i <= 3; ++i) ok(outbox::enqueue(conn(), text_op(i, at_ms(i), std::nullopt), kQueuedAt));
    // The table was empty, so the three rows have seq 1 to 3 and this cuts the last one short. A
    // limit of 3 reaches it and fails as a whole, without handing back the two good ops; a limit
    // of 2 never reads it.
    exec("UPDATE \"sync_outbox\" SET \"body\" = substr(\"body\", 1, 20) WHERE \"seq\" = 3");
    const auto error = failure(outbox::pending(conn(), 3));
    EXPECT_TRUE(error.is<SyncError::Codec>()) << error.debug();
    EXPECT_EQ(ok(outbox::pending(conn(), 2)).size(), 2u);
}

TEST_F(SyncOutbox, acknowledging_needs_the_table_even_for_nothing) {
    exec("DROP TABLE \"sync_outbox\"");
    // An empty list must not answer 0 before the table is touched, or a missing outbox would pass
    // for one with nothing to acknowledge.
    EXPECT_TRUE(failure(outbox::ack(conn(), {})).is<SyncError::Sql>());
}

class SyncHeldTexts : public NotebookFile {
protected:
    // Finds one version's holding time by writing its clock bytes as an SQL blob literal.
    std::int64_t held_at(int note, Hlc hlc) {
        const auto bytes = hlc_bytes(hlc);
        std::string hex;
        for (auto b : bytes) {
            // Two digits and the closing zero. The padding in `%02x` matters: a byte of 5 must
            // give "05", since a blob literal needs two digits for each byte.
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        return integer("SELECT \"heldAtMS\" FROM \"sync_text_held\" WHERE \"recordID\" = '" + uuid_text(note) +
                       "' AND \"hlc\" = x'" + hex + "'");
    }
};

// Pushed ops hold a note text's own version and its base: 50 and 100 for note 1, only 120 for note
// 2, which has no base. Ops written on hold just the base, so note 2 drops out. A persisted record
// holds its slot's version and base, 200 and 150. The category text and the pin are in the lists
// to show that they hold nothing.
TEST_F(SyncHeldTexts, each_holding_call_holds_its_own_versions) {
    const Op op = text_op(1, at_ms(100), at_ms(50));
    const Op unbased = text_op(2, at_ms(120), std::nullopt);
    const Op category = text_op(3, at_ms(130), at_ms(1), DocType::category());
    auto record = record_of(DocType::note(), 4);
    record.slots[1] = slot(at_ms(200), RegisterValue::text("t"), at_ms(150));
    struct Case {
        const char* what;
        // Kept as a function so that the call runs inside the loop, after the table of the
        // previous case is gone.
        std::function<quorvane_support::Result<void, SyncError>()> hold;
        held::HeldSet expected;
    };
    const std::vector<Op> ops{op, unbased, category, pin_op(5, at_ms(140))};
    const Case cases[] = {
        {"pushed", [&] { return held::hold_pushed(conn(), ops, 9); },
         {{rid(1), {at_ms(50), at_ms(100)}}, {rid(2), {at_ms(120)}}}},
        {"written on", [&] { return held::hold_written_on(conn(), ops, 9); }, {{rid(1), {at_ms(50)}}}},
        {"written on, two lists", [&] { return held::hold_written_on(conn(), {}, ops, 9); }, {{rid(1), {at_ms(50)}}}},
        {"persisted records", [&] { return held::hold(conn(), std::span<const RecordMeta>(&record, 1), 9); },
         {{rid(4), {at_ms(150), at_ms(200)}}}},
    };
    for (const auto& c : cases) {
        // Without this the versions held by one case would show up in the next. The first case has
        // no table yet, hence IF EXISTS.
        exec("DROP TABLE IF EXISTS \"sync_text_held\"");
        ok(c.hold());
        EXPECT_EQ(ok(held::held(conn())), c.expected) << c.what;
    }
}

TEST_F(SyncHeldTexts, nothing_to_hold_creates_no_table) {
    // One op without text and one text that belongs to a category: neither is a note's text.
    const std::vector<Op> ops{pin_op(1, at_ms(5)), text_op(2, at_ms(6), 1, DocType::category())};
    ok(held::hold_pushed(conn(), ops, 9));
    EXPECT_FALSE(ok(store::schema::table_exists(conn(), "sync_text_held")));
    EXPECT_TRUE(ok(held::held(conn())).empty());
    ok(held::forget(conn(), DocType::note(), rid(1)));  // no table: nothing to forget
}

// The heads read a page at a time are those of the whole decode, in queue
// order, over more than one page of notes (long texts among them),
// categories, deletes and settings, with gaps left by acknowledged ops.
TEST_F(SyncOutbox, the_heads_read_page_by_page_are_those_of_every_waiting_op) {
    // One op in 13 is acknowledged below, and what is left is still more than a page.
    const int count = static_cast<int>(outbox::kHeadsPerPage) * 2 + 7;
    std::vector<Stamp> acked;
    for (int i = 0; i < count; ++i) {
        // A time of its own for each op, so none is refused as already waiting.
        Op op = text_op(i, at_ms(1'000 + static_cast<std::uint64_t>(i)), std::nullopt);
        if (i % 97 == 0) op.writes[0].value = RegisterValue::text(std::string(40'000, 'x'));
        if (i % 5 == 1) op.doc = DocType::category();
        if (i % 7 == 2) op = Op{op.hlc, op.device, op.record, op.doc, true, {}};
        // The rules overlap and the last match wins. At i = 16 the op is a category and then
        // becomes a delete of that category; at i = 36 a category op is replaced by a settings op.
        // Settings ops share one record and differ by stamp.
        if (i % 11 == 3) op = Op{op.hlc, op.device, RecordId::settings_singleton(), DocType::settings(), false,
                                 {RegisterWrite{4, std::nullopt, RegisterValue::boolean(true)}}};
        ok(outbox::enqueue(conn(), op, kQueuedAt));
        if (i % 13 == 4) acked.push_back(op.stamp());
    }
    ok(outbox::ack(conn(), acked));
    std::vector<OpHead> heads;
    ok(outbox::each_head(conn(), [&](const OpHead& head) { heads.push_back(head); }));
    std::vector<OpHead> expected;
    for (const auto& waiting : ok(outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()))) {
        const Op& op = waiting.op;
        // The last field is the number of writes: 0 for a delete, 1 for the others here.
        expected.push_back(
            OpHead{op.hlc, op.device, op.record, op.doc, op.is_delete, static_cast<std::uint16_t>(op.writes.size())});
        EXPECT_TRUE(ok(outbox::waits(conn(), op.stamp())));
    }
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(count) - acked.size());
    EXPECT_EQ(heads, expected);
    EXPECT_FALSE(ok(outbox::waits(conn(), acked.front())));

    // The damaged row is the last in queue order, so the walk gets through the good heads before
    // it and must still end in an error.
    exec("UPDATE \"sync_outbox\" SET \"body\" = x'01' WHERE \"seq\" = (SELECT max(\"seq\") FROM \"sync_outbox\")");
    const auto damaged = outbox::each_head(conn(), [](const OpHead&) {});
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().is<SyncError::Codec>());
}

// A later call with an earlier time, 500 after 1'000, must not shorten the hold. The largest
// unsigned time does not fit SQLite's signed 64-bit integer and is stored as the largest signed
// one; a plain cast would give -1 and lose to 1'000.
TEST_F(SyncHeldTexts, a_version_keeps_its_latest_holding_time) {
    const std::vector<Op> ops{text_op(1, at_ms(100), std::nullopt)};
    ok(held::hold_pushed(conn(), ops, 1'000));
    ok(held::hold_pushed(conn(), ops, 500));
    EXPECT_EQ(held_at(1, at_ms(100)), 1'000);
    ok(held::hold_pushed(conn(), ops, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(held_at(1, at_ms(100)), std::numeric_limits<std::int64_t>::max());
}

TEST_F(SyncHeldTexts, damaged_rows_are_passed_over) {
    ok(held::hold_pushed(conn(), std::vector<Op>{text_op(1, at_ms(100), std::nullopt)}, 5));
    // Each row is wrong in one way: a clock of 7 bytes where 8 are needed, an id that is no UUID,
    // an id stored as a blob of 36 bytes (the length of a UUID's text), and a clock of the right
    // length stored as text. Reading skips them and still returns the good row.
    exec("INSERT INTO \"sync_text_held\" VALUES ('" + uuid_text(2) + "', x'00000000000001', 5),"
         "('not-a-note', x'0000000000000001', 5), (X'" + std::string(72, 'F') + "', x'0000000000000001', 5),"
         "('" + uuid_text(3) + "', 'eight..!', 5)");
    EXPECT_EQ(ok(held::held(conn())), (held::HeldSet{{rid(1), {at_ms(100)}}}));
}

TEST_F(SyncHeldTexts, forgetting_a_note_leaves_the_others) {
    const std::vector<Op> ops{text_op(1, at_ms(100), at_ms(90)), text_op(2, at_ms(110), std::nullopt)};
    ok(held::hold_pushed(conn(), ops, 5));
    // The same id under another type of document is another record, so both notes stay.
    ok(held::forget(conn(), DocType::category(), rid(1)));
    EXPECT_EQ(ok(held::held(conn())).size(), 2u);
    ok(held::forget(conn(), DocType::note(), rid(1)));
    EXPECT_EQ(ok(held::held(conn())), (held::HeldSet{{rid(2), {at_ms(110)}}}));
}

}  // namespace
}  // namespace quorvane_sync::testing
