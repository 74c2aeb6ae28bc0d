// A merge's import after its switch: listed in the switch's transaction,
// written in slices, finished from what is left when it stops part way.
#include "quorvane_sync/moves/merge_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "quorvane_storage/setup.hpp"
#include "quorvane_storage/write.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/moves/merge.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "whole_notebook_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace merge = backup::merge;
using whole::kNowMs;

// With the one category this makes eight records, more than a slice of two or three steps can take
// at once.
constexpr int kNotes = 7;

class MergeImport : public WholeNotebook {
protected:
    // Built anew for each merge. It names device 7, the same device that the reference notebook
    // installs, so that ops from both can be compared whole.
    merge::Rebind rebind() {
        relay::PassOptions options;
        options.label = "desk";
        return merge::Rebind{device(7).text(), {}, fixture_account(), account_, account_key(), fixture_device(),
                             device_key_, options};
    }
    // Writes through the repository and not through an engine, so the records exist without any
    // op. The notes lie a second apart: note 1 at 3599 seconds before kNowMs, note 7 at 3593.
    void write_notebook(quorvane_storage::Connection& into) {
        for (int n = 1; n <= kNotes; ++n)
            stored(quorvane_storage::repository::upsert(
                into, note_entry(n, "note " + std::to_string(n), kNowMs - 3'600'000 + n * 1'000)));
        stored(quorvane_storage::categories::upsert_with_order(
            into, quorvane_storage::categories::Category{rid(20).uuid(), "Work", "w", "", ""}, 1));
    }
    // The whole outbox in sending order; reading it acknowledges nothing, so it can be read again.
    static std::vector<Op> queued(quorvane_storage::Connection& on) {
        std::vector<Op> ops;
        for (auto& waiting : ok(store::outbox::pending(on, UINT64_MAX))) ops.push_back(std::move(waiting.op));
        return ops;
    }
    // What one import in one transaction queues for the same notebook, on a
    // notebook of its own.
    std::vector<Op> in_one_go() {
        // A second database file, filled before the sync tables are created, as the merged
        // notebook was. Device, time and contents match, so its ops can serve as the expected
        // result down to their stamps.
        auto opened = quorvane_storage::setup::open((folder() / "reference.db").string(),
                                                    quorvane_storage::setup::Role::Writer);
        // Throws because a fatal gtest assertion needs a function that returns void.
        if (!opened) throw std::runtime_error(opened.error().to_string());
        write_notebook(*opened);
        ok(store::schema::create(*opened));
        auto engine = ok(engine::Engine::install_with(*opened, device(7).text(), cell_));
        const auto seeds = ok(migrate::seed_records_from_store(*opened, whole::kNow));
        // All seeds go in within one transaction, with no slices; this is the result that a sliced
        // import has to equal.
        ok(quorvane_storage::write(*opened, [&](quorvane_storage::Connection& inside) {
            return migrate::import_records_in(engine, inside, seeds, whole::kNow, {}, {}, {});
        }));
        return queued(*opened);
    }
};

TEST_F(MergeImport, an_import_stopped_between_slices_finishes_to_the_ops_of_one_import_and_a_save_between_stands) {
    write_notebook(conn());
    auto switched = merge::switch_into_account(slot_, conn(), cell_, rebind(), {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    EXPECT_TRUE(ok(merge::import_waits(conn())));
    EXPECT_TRUE(queued(conn()).empty()) << "the switch imported nothing itself";

    // Two slices of two steps each, then the writer is not lent any more,
    // as when the device stops.
    int lent = 0;
    // Counts the loans. The first two run their slice; the third fails without running the body,
    // so the steps left stay listed.
    const migrate::LendWriter stops_after_two = [&](const migrate::SliceBody& body) -> quorvane_sync::SyncResult<void> {
        if (++lent > 2) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
        return body(*slot_, conn());
    };
    merge::import_after_switch(*switched, stops_after_two, migrate::SliceLimits{2, std::chrono::milliseconds(60), 0.0});
    // The stop is reported in the switch's report and is not lost, while the steps already written
    // keep their count.
    ASSERT_TRUE(switched->report.failure);
    // Two slices of two steps, each step giving one op.
    EXPECT_EQ(switched->report.seeds.ops, 4u);
    EXPECT_TRUE(ok(merge::import_waits(conn())));

    const std::vector<Op> reference = in_one_go();
    // Lends the writer without end. The rest is written in slices of three, so the outcome must
    // not depend on where the slices are cut.
    const migrate::LendWriter lend = [&](const migrate::SliceBody& body) { return body(*slot_, conn()); };
    migrate::SeedReport rest;
    EXPECT_TRUE(ok(merge::import_listed(lend, rest, migrate::SliceLimits{3, std::chrono::milliseconds(60), 0.0})));
    EXPECT_FALSE(ok(merge::import_waits(conn())));
    // The second report counts its own part, so the two together make up the whole import.
    EXPECT_EQ(switched->report.seeds.ops + rest.ops, reference.size());
    EXPECT_EQ(queued(conn()), reference) << "the same ops, in the same order, at the same stamps";
    // The milliseconds of a clock value stand above its low 16 bits, so the shift leaves a time
    // that can be compared with kNowMs.
    EXPECT_EQ(slot_->clock().last() >> 16, static_cast<Hlc>(kNowMs)) << "the clock raised to the merge's time";
    migrate::SeedReport none;
    // The list is used up: a further call succeeds but answers that there was nothing to import.
    EXPECT_FALSE(ok(merge::import_listed(lend, none)));
}

TEST_F(MergeImport, a_note_saved_between_two_slices_keeps_its_save) {
    write_notebook(conn());
    auto switched = merge::switch_into_account(slot_, conn(), cell_, rebind(), {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    int lent = 0;
    const migrate::LendWriter lend = [&](const migrate::SliceBody& body) -> quorvane_sync::SyncResult<void> {
        // The count is tested before it is raised, so the save falls just before the second slice,
        // when the first slice's two steps are written and note 7 is still to come.
        if (lent++ == 1) write_note(kNotes, "saved between", kNowMs - 1'000);
        return body(*slot_, conn());
    };
    merge::import_after_switch(*switched, lend, migrate::SliceLimits{2, std::chrono::milliseconds(60), 0.0});
    EXPECT_FALSE(switched->report.failure);
    EXPECT_FALSE(ok(merge::import_waits(conn())));
    EXPECT_EQ(text_of(kNotes), "saved between");
    const auto ops = queued(conn());
    ASSERT_FALSE(ops.empty());
    // Finds the op with the highest clock value for the note. That one decides the text on other
    // devices, so it must be the save and not a seed written after it.
    const Op* newest_of_the_note = nullptr;
    for (const auto& op : ops)
        if (op.record == rid(kNotes) && (!newest_of_the_note || op.hlc > newest_of_the_note->hlc))
            newest_of_the_note = &op;
    ASSERT_TRUE(newest_of_the_note);
    EXPECT_EQ(newest_of_the_note->device, device(7));
    const auto carries_the_save = [](const RegisterWrite& write) {
        return write.tag == 1 && write.value == RegisterValue::text("saved between");
    };
    EXPECT_TRUE(std::any_of(newest_of_the_note->writes.begin(), newest_of_the_note->writes.end(), carries_the_save))
        << "no seed op went out after the save";
}

TEST_F(MergeImport, notes_saved_while_merging_back_leave_every_step_at_its_own_time_and_every_deletion_going) {
    // A notebook with sync history whose relay fell behind: its notes go in
    // again, its deleted notes' deletions are sent again.
    install();
    // Saved through the engine after install, a minute apart, so these notes have a sync history.
    for (int n = 1; n <= kNotes; ++n) write_note(n, "note " + std::to_string(n), kNowMs - 3'600'000 + n * 60'000);
    write_category(20, "Work", "w");
    for (const int gone : {30, 31}) {
        write_note(gone, "gone", kNowMs - 7'200'000);
        trash_note(gone);
    }
    // The notebook is bound to the very account it merges into and its relay is marked as behind,
    // which makes the switch a merge back.
    bind_to(fixture_account());
    ok(backup::mark_relay_behind(conn()));

    // The same merge with nothing saved meanwhile, on a copy of the notebook.
    const std::string twin_path = (folder() / "twin.db").string();
    // The copy has to be taken before either merge, so that both start from the same records,
    // clock and outbox.
    exec("VACUUM INTO '" + twin_path + "'");
    auto twin = quorvane_storage::setup::open(twin_path, quorvane_storage::setup::Role::Writer);
    ASSERT_TRUE(twin) << twin.error().to_string();
    // The copy is another file: it is taken as installed where it now lies.
    ASSERT_TRUE(twin->execute_batch("DELETE FROM \"sync_machine\""));
    backup::EngineSlot twin_slot;
    // Resumed and not installed, because the copy already carries the engine's state.
    twin_slot.emplace(ok(engine::Engine::resume_with(*twin, cell_)));
    auto twin_switched = merge::switch_into_account(twin_slot, *twin, cell_, rebind(), {}, whole::kNow);
    ASSERT_TRUE(twin_switched) << twin_switched.error().debug();
    ASSERT_TRUE(twin_switched->back);
    // An hour per slice keeps the time limit out of play: slices end after two steps, however slow
    // the machine is.
    merge::import_after_switch(*twin_switched, [&](const migrate::SliceBody& body) { return body(*twin_slot, *twin); },
                               migrate::SliceLimits{2, std::chrono::hours(1), 0.0});
    ASSERT_FALSE(twin_switched->report.failure) << twin_switched->report.failure->debug();
    const std::vector<Op> reference = queued(*twin);
    // Notes 30 and 31 were deleted before the merge. The count makes sure that the reference
    // itself contains their deletions before it is used for comparison.
    ASSERT_EQ(std::count_if(reference.begin(), reference.end(), [](const Op& op) { return op.is_delete; }), 2)
        << "both deletions go again";

    // New notes saved a minute and two minutes after the merge began: one
    // before the first slice, one after the second.
    auto switched = merge::switch_into_account(slot_, conn(), cell_, rebind(), {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    // Saved after the switch and before any slice, this raises the notebook's clock a minute above
    // the merge's time while all steps are still to be written.
    write_note(40, "saved before the first slice", kNowMs + 60'000);
    int lent = 0;
    const migrate::LendWriter lend = [&](const migrate::SliceBody& body) -> quorvane_sync::SyncResult<void> {
        // The slice runs first and the save follows it, so the second note lands between the
        // second slice and the third.
        QV_TRY_VOID(body(*slot_, conn()));
        if (++lent == 2) write_note(41, "saved after the second slice", kNowMs + 120'000);
        return {};
    };
    merge::import_after_switch(*switched, lend, migrate::SliceLimits{2, std::chrono::hours(1), 0.0});
    ASSERT_FALSE(switched->report.failure) << switched->report.failure->debug();
    EXPECT_FALSE(ok(merge::import_waits(conn())));

    std::vector<Op> merged;
    std::vector<Op> saved;
    // Splits the outbox in two and keeps the order within each part: the two notes saved
    // meanwhile, and everything the merge wrote.
    for (auto& op : queued(conn()))
        (op.record == rid(40) || op.record == rid(41) ? saved : merged).push_back(std::move(op));
    EXPECT_EQ(merged, reference) << "each step at its own time, each deletion sent, as with nothing saved meanwhile";
    EXPECT_EQ(switched->report.seeds.ops, twin_switched->report.seeds.ops);
    ASSERT_EQ(saved.size(), 2u);
    // Most steps are written after the first save. Stamped from the raised clock they would stand
    // above it and could win over what the user had just written.
    for (const auto& op : merged) EXPECT_LT(op.hlc, saved.front().hlc) << "the saves stand above every step";
    EXPECT_LT(saved.front().hlc, saved.back().hlc);
    // The save keeps its own time, a minute after the merge began.
    EXPECT_EQ(saved.front().hlc >> 16, static_cast<Hlc>(kNowMs + 60'000));
    EXPECT_EQ(text_of(40), "saved before the first slice");
    EXPECT_EQ(text_of(41), "saved after the second slice");
}

TEST_F(MergeImport, a_list_whose_head_an_earlier_layout_wrote_finishes_on_the_notebooks_clock) {
    write_notebook(conn());
    auto switched = merge::switch_into_account(slot_, conn(), cell_, rebind(), {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    // As an earlier build left it: the head without the steps' ceiling.
    exec("ALTER TABLE \"sync_merge_import_head\" DROP COLUMN \"ceilingHlc\"");
    merge::import_after_switch(*switched, [&](const migrate::SliceBody& body) { return body(*slot_, conn()); },
                               migrate::SliceLimits{2, std::chrono::hours(1), 0.0});
    EXPECT_FALSE(switched->report.failure) << switched->report.failure->debug();
    EXPECT_FALSE(ok(merge::import_waits(conn())));
    // The number of ops is compared and not their stamps, since without the stored ceiling the
    // steps are stamped from the notebook's own clock.
    EXPECT_EQ(queued(conn()).size(), in_one_go().size());
}

TEST_F(MergeImport, a_note_row_damaged_after_the_switch_is_left_out_and_the_import_ends) {
    write_notebook(conn());
    auto switched = merge::switch_into_account(slot_, conn(), cell_, rebind(), {}, whole::kNow);
    ASSERT_TRUE(switched) << switched.error().debug();
    // The note is already listed when its creation time turns into text that cannot be read as a
    // time. The step for it finds a row it cannot use and must pass on to the next.
    exec("UPDATE \"entry\" SET \"createdAt\" = 'yesterday' WHERE \"id\" = '" + rid(3).text() + "'");
    merge::import_after_switch(*switched, [&](const migrate::SliceBody& body) { return body(*slot_, conn()); },
                               migrate::SliceLimits{2, std::chrono::milliseconds(60), 0.0});
    EXPECT_FALSE(switched->report.failure) << switched->report.failure->debug();
    EXPECT_FALSE(ok(merge::import_waits(conn())));
    // A set of record ids, so a record with several ops still counts once.
    std::set<std::string> sent;
    for (const auto& op : queued(conn())) sent.insert(op.record.text());
    // Note 3 is missing and the six others are there, those after the damaged row included.
    for (int n = 1; n <= kNotes; ++n) EXPECT_EQ(sent.count(rid(n).text()), n == 3 ? 0u : 1u) << n;
    EXPECT_EQ(sent.count(rid(20).text()), 1u) << "the category";
}

}  // namespace
}  // namespace quorvane_sync::testing
