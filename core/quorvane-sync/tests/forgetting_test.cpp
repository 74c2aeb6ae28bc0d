/*
 * Checks how a listed forget empties a note's trash row, how forget ops are sorted out of a batch,
 * and what dropping a record takes with it. The tests run on a notebook database with the sync
 * schema and seed the places where a note leaves traces: merged state in memory, stored metadata
 * and the trash table. A forget is judged by its stamp against the delete stamp in the state or,
 * for a note the state lacks, in the stored metadata.
 */
#include "quorvane_sync/engine/forgetting.hpp"

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace trash = quorvane_storage::trash;

constexpr std::uint64_t kForgetMs = 1'783'762'500'000;

// The op's own stamp decides whether it beats a delete; the integer in its single write is
// kForgetMs whatever `hlc` is.
Op forget_op(int note, Hlc hlc, int device_n = 2) {
    return Op{hlc, device(device_n), rid(note), DocType::note(), false,
              {RegisterWrite{kForgetTag, std::nullopt, RegisterValue::integer(static_cast<std::int64_t>(kForgetMs))}}};
}

// The text is stamped ten ticks before the delete, so nothing in the record is newer than
// `deleted`. Device 1 did the deleting, which matters when a forget carries the same clock value.
RecordMeta deleted_note(int id, Hlc deleted_at) {
    auto record = record_of(DocType::note(), id);
    record.slots[1] = slot(deleted_at - 10, RegisterValue::text("words"));
    record.deleted = stamp_at(deleted_at, 1);
    return record;
}

class Forgetting : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
    }
    void in_trash(int id) {
        quorvane_storage::repository::Entry entry{.id = rid(id).uuid(), .text = "words"};
        ASSERT_TRUE(trash::put(conn(), trash::DeletedEntry{entry, static_cast<std::int64_t>(kForgetMs)},
                               static_cast<std::int64_t>(kForgetMs)));
    }
    bool trashed(int id) { return trash::fetch(conn(), rid(id).uuid())->has_value(); }
};

TEST_F(Forgetting, a_forget_purges_the_trash_only_when_newer_than_the_delete_of_a_still_deleted_note) {
    const Hlc deleted_at = at_ms(kForgetMs);
    State state;
    auto held = deleted_note(1, deleted_at);
    state.records.emplace(RecordKey{held.id, held.doc}, held);
    auto restored = deleted_note(2, deleted_at);
    // A true in slot 6, one tick after the delete, is what makes this note live again although
    // `deleted` is still set.
    restored.slots[6] = slot(deleted_at + 1, RegisterValue::boolean(true));
    state.records.emplace(RecordKey{restored.id, restored.doc}, restored);
    ok(store::meta::save(conn(), deleted_note(3, deleted_at)));  // stored only
    ok(store::meta::save(conn(), deleted_note(4, deleted_at)));  // trash row already gone

    struct Case {
        const char* what;
        Op op;
        int note;
        std::uint64_t removed;
    };
    // The first case matches the delete in both clock value and device, so the stamps are equal,
    // and a forget has to be strictly newer. Note 1 is purged in the last case, after its two
    // refusals have been seen.
    const Case cases[] = {
        {"at the delete stamp itself", Op{forget_op(1, deleted_at, 1)}, 1, 0},
        {"older than the delete", forget_op(1, deleted_at - 1), 1, 0},
        {"on a note restored since", forget_op(2, deleted_at + 5), 2, 0},
        {"on a note this device never had", forget_op(9, deleted_at + 5), 9, 0},
        {"on a note whose trash row is gone", forget_op(4, deleted_at + 5), 4, 0},
        {"newer, on the stored metadata", forget_op(3, deleted_at + 5), 3, 1},
        {"newer, on the state", forget_op(1, deleted_at + 5), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Note 4 gets no trash row, so its forget, though newer than the delete, has nothing to
        // remove and counts 0.
        if (c.note != 4) in_trash(c.note);
        EXPECT_EQ(ok(engine::forget_listed(conn(), state, std::span<const Op>(&c.op, 1))), c.removed);
        EXPECT_EQ(trashed(c.note), c.removed == 0 && c.note != 4);
    }
}

TEST_F(Forgetting, forget_ops_are_told_apart_and_the_reach_follows_the_stored_metadata) {
    const Op text{at_ms(kForgetMs), device(2), rid(1), DocType::note(), false,
                  {RegisterWrite{1, std::nullopt, RegisterValue::text("x")}}};
    // A lone forget write on a note makes an op a forget. With a text write beside it, or on a
    // category, the op goes with the others.
    Op mixed = forget_op(2, at_ms(kForgetMs));
    mixed.writes.push_back(RegisterWrite{1, std::nullopt, RegisterValue::text("x")});
    Op on_category = forget_op(3, at_ms(kForgetMs));
    on_category.doc = DocType::category();
    const Op ops[] = {forget_op(4, at_ms(kForgetMs) + 2), text, mixed, on_category, forget_op(5, at_ms(kForgetMs))};
    const auto [others, forgets] = engine::split_forgets(ops);
    // Both halves keep the order of the batch: the forgets come out as 4 then 5, even though 4 has
    // the later stamp.
    EXPECT_EQ(others, (std::vector<Op>{text, mixed, on_category}));
    EXPECT_EQ(forgets, (std::vector<Op>{ops[0], ops[4]}));

    // No metadata is stored for note 1 yet, so the answer is no. It stays no once a restored copy
    // is stored, and is yes for note 2, whose stored record is still deleted.
    EXPECT_FALSE(ok(engine::delete_now_reaches_peers(conn(), rid(1))));
    auto live = deleted_note(1, at_ms(kForgetMs));
    live.slots[6] = slot(at_ms(kForgetMs) + 1, RegisterValue::boolean(true));
    ok(store::meta::save(conn(), live));
    EXPECT_FALSE(ok(engine::delete_now_reaches_peers(conn(), rid(1))));
    ok(store::meta::save(conn(), deleted_note(2, at_ms(kForgetMs))));
    EXPECT_TRUE(ok(engine::delete_now_reaches_peers(conn(), rid(2))));
}

TEST_F(Forgetting, forgetting_a_record_removes_its_row_and_its_conflict_rows_but_not_the_trash) {
    ASSERT_TRUE(quorvane_storage::repository::upsert(
        conn(), quorvane_storage::repository::Entry{.id = rid(1).uuid(), .text = "words"}));
    in_trash(1);  // an older trashed copy stays
    ASSERT_TRUE(quorvane_storage::categories::upsert(
        conn(), quorvane_storage::categories::Category{rid(10).uuid(), "Work", "w", "#000000", ""}));
    auto conflict_row = [&](int copy, int original, const char* reason) {
        exec("INSERT INTO \"sync_conflict\" (\"copyID\",\"originalID\",\"createdHLC\",\"reason\") VALUES ('" +
             uuid_text(copy) + "','" + uuid_text(original) + "',zeroblob(24),'" + reason + "')");
    };
    // Note 1 appears once as the copy and once as the original, and both rows must go. That leaves
    // 22/23 and 10/11, hence the count of 2; forgetting category 10 then takes 10/11 and leaves 1.
    conflict_row(1, 20, "text");
    conflict_row(21, 1, "text");
    conflict_row(22, 23, "text");
    conflict_row(10, 11, "shortcut");

    ok(engine::forget_record(conn(), DocType::note(), rid(1)));
    EXPECT_FALSE(*quorvane_storage::repository::fetch(conn(), rid(1).uuid()));
    EXPECT_TRUE(trashed(1));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_conflict\""), 2);

    ok(engine::forget_record(conn(), DocType::category(), rid(10)));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"category\" WHERE \"id\" = '" + uuid_text(10) + "'"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_conflict\""), 1);
    // The settings record is accepted too: the call must return without an error.
    ok(engine::forget_record(conn(), DocType::settings(), RecordId::settings_singleton()));
}

}  // namespace
}  // namespace quorvane_sync::testing
