/*
 * Tests how the engine keeps a text that lost a merge: as a new note of its own plus a row in
 * sync_conflict that ties it to the original. The first tests hand ready-made ConflictCopy values
 * to settle_copies and read the result from the returned ops, the State passed in and the table.
 * One test then writes good and malformed rows straight into the table to see how they are listed,
 * rejected and cleared. The last goes through Engine::mutate, so the copy has to come out of an
 * ordinary local write. The fixture's connection and clock are shared within a test, and stamps
 * depend on the order of calls.
 */
#include "quorvane_sync/engine/conflict_copies.hpp"

#include <chrono>
#include <limits>

#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
using engine::ConflictReason;
using quorvane_storage::domain::Timestamp;

// Fixed rather than read from the system, so that exact stamps such as at_ms(kCopyNowMs) + 1 can
// be expected below.
constexpr std::int64_t kCopyNowMs = 1'783'762'400'000;
const Timestamp kCopyNow{std::chrono::milliseconds{kCopyNowMs}};

// The copy's id is derived from the original and the losing stamp, not from the text. Calling this
// twice with the same arguments therefore gives an equal value, which the listing test relies on
// when it rebuilds its expected copy.
ConflictCopy copy_of(int original, std::string text, Hlc losing = at_ms(kCopyNowMs - 10'000)) {
    const Stamp stamp = stamp_at(losing, 2);
    return ConflictCopy{derive_copy_id(rid(original), stamp), rid(original), stamp, std::move(text), DocType::note()};
}

class ConflictCopies : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
    std::int64_t rows() { return integer("SELECT COUNT(*) FROM \"sync_conflict\""); }
    // Builds the insert by hand so a test can store an id that is no UUID, a stamp of the wrong
    // length or an unfamiliar reason, none of which a typed ConflictCopy could carry.
    std::string blob_row(const std::string& copy, std::size_t blob_bytes, const std::string& reason) {
        return "INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\",\"reason\") VALUES ('" +
               copy + "','" + uuid_text(1) + "',zeroblob(" + std::to_string(blob_bytes) + "),'" + reason + "')";
    }
    // Starts at 0, behind kCopyNow, and is advanced by the calls it is passed to. Each test gets a
    // new fixture, so no stamp carries over.
    HlcState clock_{device(1), 0};
};

TEST_F(ConflictCopies, a_copy_note_takes_the_originals_kind_and_category_and_is_made_once) {
    State state;
    auto todo = record_of(DocType::note(), 1);
    todo.slots[0] = slot(at_ms(kCopyNowMs - 20'000), RegisterValue::integer(2));
    todo.slots[2] = slot(at_ms(kCopyNowMs - 20'000), RegisterValue::opt_uuid(rid(50).uuid()));
    state.records.emplace(RecordKey{todo.id, todo.doc}, todo);
    // Record 7 is not in the state, so the second copy has nothing to inherit and must fall back
    // to kind 0 and no category.
    const ConflictCopy copies[] = {copy_of(1, "lost to-do"), copy_of(7, "lost, original unknown")};

    auto settled = ok(engine::settle_copies(conn(), state, copies, clock_, kCopyNow));
    ASSERT_EQ(settled.new_conflicts, (std::vector<RecordId>{copies[0].copy, copies[1].copy}));
    ASSERT_EQ(settled.copy_ops.size(), 2u);
    struct Expect {
        std::int64_t kind;
        std::optional<quorvane_storage::domain::Uuid> category;
    };
    const Expect expected[] = {{2, rid(50).uuid()}, {0, std::nullopt}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Op& op = settled.copy_ops[i];
        EXPECT_EQ(op.record, copies[i].copy);
        EXPECT_EQ(op.device, device(1));
        ASSERT_EQ(op.writes.size(), 3u);
        EXPECT_EQ(op.writes[0].value, RegisterValue::integer(expected[i].kind));
        EXPECT_EQ(op.writes[1].value, RegisterValue::text(copies[i].text));
        EXPECT_EQ(op.writes[2].value, RegisterValue::opt_uuid(expected[i].category));
        // A copy is a new record, so its writes replace nothing and name no base.
        for (const auto& write : op.writes) EXPECT_FALSE(write.base);
        EXPECT_TRUE(state.records.contains(RecordKey{copies[i].copy, DocType::note()}));
    }
    // The clock was behind, so the first op takes the wall time itself. The second is made at the
    // same instant and must still sort after it, hence the + 1.
    EXPECT_EQ(settled.copy_ops[0].hlc, at_ms(kCopyNowMs));
    EXPECT_EQ(settled.copy_ops[1].hlc, at_ms(kCopyNowMs) + 1);
    EXPECT_EQ(rows(), 2);

    // Again: the rows stay, nothing is new, and the state holds the copies.
    settled = ok(engine::settle_copies(conn(), state, copies, clock_, kCopyNow));
    EXPECT_TRUE(settled.new_conflicts.empty());
    EXPECT_TRUE(settled.copy_ops.empty());
    EXPECT_EQ(rows(), 2);
}

TEST_F(ConflictCopies, a_copy_note_carries_the_whole_version_it_keeps_but_the_lock) {
    State state;
    auto todo = record_of(DocType::note(), 1);
    const Hlc at = at_ms(kCopyNowMs - 20'000);
    const Timestamp due_at{std::chrono::milliseconds{kCopyNowMs + 86'400'000}};
    const Timestamp done_at{std::chrono::milliseconds{kCopyNowMs - 30'000}};
    todo.slots[0] = slot(at, RegisterValue::integer(2));
    // Differs from the copy's text on purpose: the copy takes the other registers from the
    // original but must keep the losing words.
    todo.slots[1] = slot(at, RegisterValue::text("kept words"));
    todo.slots[2] = slot(at, RegisterValue::opt_uuid(rid(50).uuid()));
    todo.slots[3] = slot(at, RegisterValue::due({due_at, true}));
    todo.slots[4] = slot(at, RegisterValue::completion({true, done_at}));
    todo.slots[5] = slot(at, RegisterValue::alarm({true, due_at}));
    todo.slots[6] = slot(at, RegisterValue::boolean(true));
    todo.slots[7] = slot(at, RegisterValue::boolean(true));
    state.records.emplace(RecordKey{todo.id, todo.doc}, todo);
    const auto copy = copy_of(1, "lost to-do");

    auto settled = ok(engine::settle_copies(conn(), state, std::span<const ConflictCopy>(&copy, 1), clock_, kCopyNow));
    ASSERT_EQ(settled.copy_ops.size(), 1u);
    const RecordMeta& made = state.records.at(RecordKey{copy.copy, DocType::note()});
    // The kept columns are passed empty, so the values checked below have to come from the copy's
    // registers.
    const quorvane_storage::repository::Entry entry = engine::entry_of(made, engine::KeptColumns{{}, {}, std::nullopt});
    EXPECT_EQ(entry.kind, quorvane_storage::domain::EntryKind::Todo);
    EXPECT_EQ(entry.text, "lost to-do");
    EXPECT_EQ(entry.categoryID, rid(50).uuid());
    EXPECT_EQ(entry.dueDate, due_at);
    EXPECT_TRUE(entry.hasTime);
    EXPECT_TRUE(entry.done);
    EXPECT_EQ(entry.completedAt, done_at);
    EXPECT_TRUE(entry.alarmEnabled);
    EXPECT_EQ(entry.alarmDate, due_at);
    EXPECT_TRUE(entry.isPinned);
    EXPECT_FALSE(entry.isLocked) << "the copy is offered for deletion";
    // The entry alone cannot tell a lock written as false from one never written; the slot can.
    EXPECT_FALSE(made.slots[7]) << "no lock register is written for it";
    for (const auto& write : settled.copy_ops[0].writes) EXPECT_FALSE(write.base);
}

TEST_F(ConflictCopies, a_copy_the_user_deleted_stays_deleted_and_a_clock_ahead_counts_on) {
    auto deleted_copy = record_of(DocType::note(), 0);
    const auto copy = copy_of(1, "lost words");
    deleted_copy.id = copy.copy;
    deleted_copy.slots[1] = slot(at_ms(kCopyNowMs - 5'000), RegisterValue::text("lost words"));
    // Later than the text register by one second, so the deletion is the newest thing known about
    // this copy.
    deleted_copy.deleted = stamp_at(at_ms(kCopyNowMs - 4'000));
    ok(store::meta::save(conn(), deleted_copy));

    // The state is left empty: the deletion is only in the database, and settle_copies has to find
    // it there before making the note again.
    State state;
    auto settled = ok(engine::settle_copies(conn(), state, std::span<const ConflictCopy>(&copy, 1), clock_, kCopyNow));
    EXPECT_TRUE(settled.new_conflicts.empty());
    EXPECT_TRUE(settled.copy_ops.empty());
    EXPECT_EQ(rows(), 0);
    // No op was made, so no stamp may be drawn either.
    EXPECT_EQ(clock_.last(), 0u);

    // This clock is a minute past kCopyNow with its counter at 3. The next stamp must be counter 4
    // in that same minute-ahead millisecond, not a step back to the wall time.
    HlcState ahead(device(1), at_ms(kCopyNowMs + 60'000) + 3);
    const auto other = copy_of(2, "other words");
    State fresh;
    settled = ok(engine::settle_copies(conn(), fresh, std::span<const ConflictCopy>(&other, 1), ahead, kCopyNow));
    ASSERT_EQ(settled.copy_ops.size(), 1u);
    EXPECT_EQ(settled.copy_ops[0].hlc, at_ms(kCopyNowMs + 60'000) + 4);
}

TEST_F(ConflictCopies, listing_checks_the_stamp_before_the_ids_and_keeps_unknown_reasons) {
    ok(engine::mark_conflict(conn(), copy_of(1, "lost")));
    exec(blob_row(uuid_text(30), 24, "shortcut"));
    // A reason this code has no name for must still be listed, as Unknown, instead of failing the
    // whole listing.
    exec(blob_row(uuid_text(31), 24, "merged-away"));
    const auto listed = ok(engine::conflicts(conn()));
    ASSERT_EQ(listed.size(), 3u);
    // By copy id: the two written here sort before the derived one.
    EXPECT_EQ(listed[0].reason, ConflictReason::Shortcut);
    EXPECT_EQ(listed[1].reason, ConflictReason::Unknown);
    const auto text_row = std::find_if(listed.begin(), listed.end(),
                                       [](const auto& c) { return c.reason == ConflictReason::Text; });
    ASSERT_NE(text_row, listed.end());
    EXPECT_EQ(text_row->created, copy_of(1, "lost").created);
    // Of the three rows only the one with the text reason is loaded as a copy.
    const auto copies = ok(engine::load_conflict_copies(conn()));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0], copy_of(1, "lost"));

    struct Case {
        std::string copy;
        std::size_t bytes;
        const char* message;
    };
    // Each row has a bad id. With 25 or 23 bytes the stamp error must win, which proves the length
    // is checked first; with exactly 24 the id error comes through.
    const Case cases[] = {
        {"not-a-uuid", 25, "sync_conflict.createdHLC is not 24 bytes"},
        {"not-a-uuid", 23, "sync_conflict.createdHLC is not 24 bytes"},
        {"not-a-uuid", 24, "sync_conflict.copyID is not a UUID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        exec(blob_row(c.copy, c.bytes, "text"));
        EXPECT_EQ(corrupt_text(failure(engine::conflicts(conn()))), c.message);
        EXPECT_EQ(corrupt_text(failure(engine::load_conflict_copies(conn()))), c.message);
        // One bad row fails the whole listing, so it has to go before the next case, which also
        // reuses its id.
        exec("DELETE FROM \"sync_conflict\" WHERE \"copyID\" = '" + c.copy + "'");
    }

    ok(engine::clear_conflict(conn(), rid(30), ConflictReason::Text));
    EXPECT_EQ(rows(), 3);  // the reason must match
    ok(engine::clear_conflict(conn(), rid(30), ConflictReason::Shortcut));
    // The shortcut row is already gone and this removes the text row, so of three the one with the
    // unknown reason remains.
    ok(engine::clear_text_conflicts(conn()));
    EXPECT_EQ(rows(), 1);
}

TEST_F(ConflictCopies, a_local_write_on_a_stale_base_keeps_the_overwritten_text_as_a_copy_note) {
    auto session = std::make_shared<backup::SessionCell>();
    auto eng = ok(engine::Engine::install_with(conn(), device(1).text(), session));
    quorvane_storage::repository::Entry entry{.id = rid(1).uuid(), .text = "first words"};
    entry.createdAt = entry.updatedAt = kCopyNow - std::chrono::minutes(1);
    ok(eng.mutate(conn(), kCopyNow, [&](engine::Mutation& m) { return m.save_entry(entry); }));

    // The first save stamped the text around kCopyNow, far later than the base at_ms(1) named
    // here. The write thus claims to have seen only an older text, and the stored one must be
    // kept.
    const auto stale = engine::UpsertMode::created_with_base(at_ms(1), kCopyNowMs - 60'000, 1);
    const auto stamp = ok(eng.mutate(conn(), kCopyNow + std::chrono::seconds(1), [&](engine::Mutation& m) {
        return m.upsert_with(DocType::note(), rid(1), {{1, RegisterValue::text("second words")}}, stale);
    }));
    ASSERT_TRUE(stamp);
    const auto queued = ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()));
    // In order: the first save, the stale write, and the copy note made in the same mutate call.
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[1].op.stamp(), *stamp);
    EXPECT_EQ(queued[1].op.writes[0].base, at_ms(1));
    const Op& made = queued[2].op;
    // The copy is stamped after the write that displaced its text, from the same clock.
    EXPECT_GT(made.hlc, stamp->hlc);
    EXPECT_EQ(made.writes[1].value, RegisterValue::text("first words"));

    const auto copy_row = *quorvane_storage::repository::fetch(conn(), made.record.uuid());
    ASSERT_TRUE(copy_row);
    EXPECT_EQ(copy_row->text, "first words");
    EXPECT_EQ((*quorvane_storage::repository::fetch(conn(), rid(1).uuid()))->text, "second words");
    const auto listed = ok(engine::conflicts(conn()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].copy, made.record.uuid());
    EXPECT_EQ(listed[0].original, rid(1).uuid());
    // The saved clock must cover the copy's op, not just the write returned to the caller;
    // otherwise a reloaded clock could issue a stamp already used.
    EXPECT_EQ(ok(store::cursor::load(conn()))->clock, made.hlc);
}

}  // namespace
}  // namespace quorvane_sync::testing
