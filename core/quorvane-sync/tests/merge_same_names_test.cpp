/*
 * Exercises the engine's merge of categories whose names match once case and surrounding spaces
 * are ignored, against a notebook database built for each test. Edits go through engine mutations
 * with rising times, because the merge compares stamps to choose which shortcut and colour win and
 * whether a deleted category's notes move. Tests then call the merge and compare its counts with
 * the outbox, the category rows, and the live and trashed notes. Outbox checks are relative to the
 * size taken just before the merge, since the setup edits queue ops too.
 */
#include <chrono>
#include <limits>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/trash.hpp"
#include "quorvane_sync/engine/engine.hpp"
#include "quorvane_sync/store/kept.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace engine = quorvane_sync::engine;
namespace repository = quorvane_storage::repository;
namespace trash = quorvane_storage::trash;
namespace categories = quorvane_storage::categories;
using engine::Mutation;
using engine::SameNames;
using quorvane_storage::domain::Timestamp;

constexpr std::int64_t kMergeNowMs = 1'783'762'300'000;

Timestamp merge_time(std::int64_t ms) { return Timestamp{std::chrono::milliseconds{ms}}; }

// The base fixture opens the notebook; the sync schema must exist before the engine is installed
// on that connection, so the order in SetUp matters.
class MergeSameNames : public NotebookFile {
protected:
    void SetUp() override {
        NotebookFile::SetUp();
        ok(store::schema::create(conn()));
        engine_.emplace(ok(engine::Engine::install_with(conn(), device(1).text(),
                                                        std::make_shared<backup::SessionCell>())));
    }

    // Each edit one mutation a millisecond after the last, so stamps follow
    // the order of the test.
    template <class Body>
    void edit(Body&& body) {
        // The increment comes first, so the first edit is stamped one millisecond after
        // kMergeNowMs and no two edits share a time.
        ok(engine_->mutate(conn(), merge_time(kMergeNowMs + ++step_), std::forward<Body>(body)));
    }
    // The one number gives both the record id and the second argument of save_category. An empty
    // colour or about counts as nothing to carry in a merge.
    void category(int id, std::string name, std::string shortcut, std::string colour = "", std::string about = "") {
        const categories::Category made{rid(id).uuid(), std::move(name), std::move(shortcut), std::move(colour),
                                        std::move(about)};
        edit([&](Mutation& m) { return m.save_category(made, id); });
    }
    // Every note has the same creation time; only the mutation's time differs. The category need
    // not exist, which the first test relies on with category 12.
    void note_in(int id, int category_id) {
        auto entry = repository::Entry::make(rid(id).uuid(), "note " + std::to_string(id), merge_time(kMergeNowMs));
        entry.categoryID = rid(category_id).uuid();
        edit([&](Mutation& m) { return m.save_entry(entry); });
    }
    void trash_note(int id) {
        edit([&](Mutation& m) { return m.delete_entry(rid(id).uuid()); });
    }
    // Takes a step like an edit does, so a merge is later than everything the test did before it,
    // and a repeated merge is later again.
    SameNames merge() { return ok(engine_->merge_same_names(conn(), merge_time(kMergeNowMs + ++step_))); }

    // Asks with the largest bound so that no pending op is left out. Tests index into the result,
    // so its order counts.
    std::vector<Op> outbox() {
        std::vector<Op> ops;
        for (auto& pending : ok(store::outbox::pending(conn(), std::numeric_limits<std::uint64_t>::max()))) {
            ops.push_back(std::move(pending.op));
        }
        return ops;
    }
    // Empty means the category has no row. A failed read throws instead, so it can't pass for a
    // deleted category.
    std::optional<categories::Category> category_row(int id) {
        auto rows = categories::all(conn());
        if (!rows) throw std::runtime_error(rows.error().to_string());
        for (auto& row : *rows) {
            if (row.id == rid(id).uuid()) return row;
        }
        return std::nullopt;
    }
    // Needs a live row for the note: both the result and the optional inside it are dereferenced
    // unchecked. Once trashed, a note is looked up with trashed_category_of.
    std::optional<quorvane_storage::domain::Uuid> category_of(int note) {
        return (*repository::fetch(conn(), rid(note).uuid()))->categoryID;
    }
    std::optional<quorvane_storage::domain::Uuid> trashed_category_of(int note) {
        return (*trash::fetch(conn(), rid(note).uuid()))->entry.categoryID;
    }

    // Optional because the engine can be built only after SetUp has created the schema.
    std::optional<engine::Engine> engine_;
    std::int64_t step_ = 0;
};

TEST_F(MergeSameNames, work_and_work_with_a_space_keep_the_smaller_id_and_delete_the_other_by_an_op) {
    category(10, "Work", "work2", "#C62828");
    category(11, "work ", "work", "#E89B17", "kept about");
    note_in(1, 11);
    note_in(2, 11);
    note_in(3, 10);
    trash_note(2);
    // An entry row in the merged-away category whose register names another
    // category is not moved.
    note_in(4, 12);
    // Plain SQL goes round the engine, so the row says category 11 while the note's register still
    // says 12.
    exec("UPDATE \"entry\" SET \"categoryID\" = '" + rid(11).text() + "' WHERE \"id\" = '" + rid(4).text() + "'");
    const auto before = outbox().size();

    // In order: live notes moved, surviving categories written, categories deleted, trashed notes
    // moved, and whether the merge was put off.
    EXPECT_EQ(merge(), (SameNames{1, 1, 1, 1, false}));

    const auto ops = outbox();
    // Four changes but three ops: note 1's move, category 10's new values, category 11's delete.
    // Trashed note 2 is moved without an op.
    ASSERT_EQ(ops.size(), before + 3);
    EXPECT_EQ(ops[before].record, rid(1));
    ASSERT_EQ(ops[before].writes.size(), 1u);
    EXPECT_EQ(ops[before].writes[0].value, RegisterValue::opt_uuid(rid(10).uuid()));
    EXPECT_EQ(ops[before + 1].record, rid(10));
    ASSERT_EQ(ops[before + 1].writes.size(), 3u);  // shortcut, colour, about
    EXPECT_EQ(ops[before + 1].writes[0].value, RegisterValue::text("work"));
    EXPECT_EQ(ops[before + 1].writes[1].value, RegisterValue::text("#E89B17"));
    EXPECT_EQ(ops[before + 1].writes[2].value, RegisterValue::text("kept about"));
    EXPECT_EQ(ops[before + 2].record, rid(11));
    EXPECT_TRUE(ops[before + 2].is_delete);

    // The survivor keeps its own name and holds the carried shortcut, unparked.
    const auto survivor = category_row(10);
    ASSERT_TRUE(survivor);
    EXPECT_EQ(survivor->name, "Work");
    EXPECT_EQ(survivor->shortcut, "work");
    EXPECT_EQ(survivor->colorHex, "#E89B17");
    EXPECT_FALSE(category_row(11));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM \"sync_conflict\""), 0);
    EXPECT_EQ(category_of(1), rid(10).uuid());
    EXPECT_EQ(category_of(3), rid(10).uuid());
    EXPECT_EQ(category_of(4), rid(11).uuid());
    EXPECT_EQ(trashed_category_of(2), rid(10).uuid());

    // Merged: nothing left to do, no op.
    EXPECT_EQ(merge(), SameNames{});
    EXPECT_EQ(outbox().size(), before + 3);
}

TEST_F(MergeSameNames, three_members_leave_the_smallest_and_a_destination_holding_the_best_values_gets_no_op) {
    category(22, "Ideas", "idea2", "#2898D8");
    category(20, "ideas", "idea", "#8A5BD6");
    // Saved last, yet its empty shortcut and colour don't displace those of 20. Those in turn are
    // newer than 22's, so the survivor already holds the winning values.
    category(21, "IDEAS", "", "");
    const auto before = outbox().size();

    EXPECT_EQ(merge(), (SameNames{0, 0, 2, 0, false}));
    const auto ops = outbox();
    ASSERT_EQ(ops.size(), before + 2);
    // The deletes go out by ascending id, not in the order 22, 20, 21 in which the categories were
    // saved.
    EXPECT_EQ(ops[before].record, rid(21));
    EXPECT_EQ(ops[before + 1].record, rid(22));
    EXPECT_TRUE(ops[before].is_delete && ops[before + 1].is_delete);
    EXPECT_TRUE(category_row(20));
    EXPECT_FALSE(category_row(21));
    EXPECT_FALSE(category_row(22));
}

TEST_F(MergeSameNames, a_deleted_twin_sends_its_notes_on_only_when_the_twin_was_named_before_the_delete) {
    // Deleted after the live "Work" was named: its note and trash move.
    category(31, "WORK", "w1");
    note_in(1, 31);
    note_in(2, 31);
    trash_note(2);
    // This is the fifth edit and the delete of 31 the sixth, so the live name is older than the
    // delete and the notes follow. For "Home" the delete is the ninth edit and the live name the
    // tenth, so note 3 stays with 41.
    category(30, "Work", "w0");
    edit([&](Mutation& m) { return m.delete_category(rid(31).uuid()); });
    // Deleted before the live "Home" was named: nothing moves.
    category(41, "Home", "h1");
    note_in(3, 41);
    edit([&](Mutation& m) { return m.delete_category(rid(41).uuid()); });
    category(40, "home", "h0");
    const auto before = outbox().size();

    // No category is deleted, as 31 already was, and none of its values are carried to 30.
    EXPECT_EQ(merge(), (SameNames{1, 0, 0, 1, false}));
    EXPECT_EQ(outbox().size(), before + 1);
    EXPECT_EQ(category_of(1), rid(30).uuid());
    EXPECT_EQ(trashed_category_of(2), rid(30).uuid());
    EXPECT_EQ(category_of(3), rid(41).uuid());
    EXPECT_EQ(merge(), SameNames{});
}

TEST_F(MergeSameNames, defers_while_a_join_kept_notes_and_writes_nothing) {
    category(10, "Work", "w");
    category(11, "work", "x");
    note_in(1, 11);
    // A single kept record is enough to put off the whole merge.
    ok(store::kept::keep(conn(), *ok(store::meta::load(conn(), DocType::note(), rid(1)))));
    const auto before = outbox().size();
    const auto clock = engine_->clock().last();

    EXPECT_EQ(merge(), (SameNames{0, 0, 0, 0, true}));
    EXPECT_EQ(outbox().size(), before);
    // Even the clock stays put, so a deferred merge can be tried again later as if it had not run.
    EXPECT_EQ(engine_->clock().last(), clock);
    EXPECT_TRUE(category_row(11));

    ok(store::kept::clear(conn()));
    EXPECT_EQ(merge(), (SameNames{1, 1, 1, 0, false}));  // the newer custom shortcut x is carried
}

TEST_F(MergeSameNames, a_failing_op_leaves_rows_metadata_trash_and_clock_as_they_were) {
    category(10, "Work", "w");
    category(11, "work", "x", "#123456");
    note_in(1, 11);
    note_in(2, 11);
    trash_note(2);
    const auto before = outbox().size();
    const auto saved_clock = ok(store::cursor::load(conn()))->clock;
    const auto category_meta = ok(store::meta::load(conn(), DocType::category(), rid(11)));

    // The second op of the merge (the destination's write) is refused.
    exec("CREATE TEMP TRIGGER merge_refused BEFORE INSERT ON \"sync_outbox\" WHEN (SELECT COUNT(*) FROM "
         "\"sync_outbox\") >= " + std::to_string(before + 1) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Calls the engine directly because the error itself is examined, where merge() expects
    // success.
    const auto failed = engine_->merge_same_names(conn(), merge_time(kMergeNowMs + 100));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<SyncError::Sql>()) << failed.error().debug();

    EXPECT_EQ(outbox().size(), before);
    EXPECT_EQ(category_of(1), rid(11).uuid());
    EXPECT_EQ(trashed_category_of(2), rid(11).uuid());
    EXPECT_TRUE(category_row(11));
    EXPECT_EQ(ok(store::meta::load(conn(), DocType::category(), rid(11))), category_meta);
    EXPECT_EQ(ok(store::cursor::load(conn()))->clock, saved_clock);
    // The failed merge must not leave a transaction open on the connection.
    EXPECT_TRUE(conn().is_autocommit());

    exec("DROP TRIGGER merge_refused");
    // With the trigger gone the same merge succeeds in full, which shows that the failure left
    // nothing half done.
    EXPECT_EQ(merge(), (SameNames{1, 1, 1, 1, false}));
}

}  // namespace
}  // namespace quorvane_sync::testing
