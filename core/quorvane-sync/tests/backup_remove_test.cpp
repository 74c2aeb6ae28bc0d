// Removing the notes behind sync, forgetting an account, folding set-aside
// rows back into the notes, and the pass's own small writes.
#include "quorvane_sync/backup/remove.hpp"

#include <gtest/gtest.h>

#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/backup/newest_recovery.hpp"
#include "backup/pass_writes.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/crypto/newest_recovery.hpp"
#include "engine/shortcuts.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "quorvane_sync/store/meta.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "whole_notebook_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace remove = backup::remove;
namespace repository = quorvane_storage::repository;
namespace categories = quorvane_storage::categories;
using migrate::SeedRecord;
using whole::kNowMs;
using whole::time_at;

class Remove : public WholeNotebook {
protected:
    // A synced notebook bound to the signed-in account with two notes (one
    // deleted into the trash), a category, a waiting delete and the marks a
    // removal must drop.
    void fill() {
        // The order builds the state. Installing and binding come before the writes so that sync
        // sees them, and the drive comes before note 2 is trashed so that its delete is still
        // waiting. The result is one live note, one trashed note and one category.
        install();
        bind_to(fixture_account());
        write_note(1, "one");
        write_note(2, "two");
        write_category(10, "Work", "w");
        drive(account_);
        trash_note(2);
        ok(backup::mark_shared_before(conn(), std::nullopt));
        ok(backup::carry_deletions(conn()));
    }
};

// A notebook marked as ahead of its relay may hold the better copy, so removal is refused.
// Entries, trash, sync tables and the engine in the slot must all be as they were.
TEST_F(Remove, refused_while_the_relay_is_behind_and_nothing_changes) {
    fill();
    ok(backup::mark_relay_behind(conn()));
    const auto entries = rows("entry");
    const auto refused = remove::remove_notes(slot_, conn());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refusal_of(refused.error()), backup::BackupRefusal::RelayBehind);
    EXPECT_EQ(rows("entry"), entries);
    EXPECT_EQ(rows("deleted_entry"), 1);
    EXPECT_TRUE(ok(store::schema::is_installed(conn())));
    EXPECT_TRUE(slot_.has_value()) << "a refusal keeps the engine";
}

TEST_F(Remove, deletes_notes_trash_and_categories_and_leaves_no_marks_or_carried_deletions) {
    fill();
    // Read before the removal, because the slot is empty afterwards and the device could no longer
    // be asked for.
    const std::string old_device = slot_->clock().device().text();
    const auto removed = ok(remove::remove_notes(slot_, conn()));
    // The report counts the one live note. Note 2 was already in the trash and is not counted,
    // although its trash row is deleted too.
    EXPECT_EQ(removed.notes, 1);
    EXPECT_EQ(removed.categories, 1);
    ASSERT_TRUE(removed.retired);
    EXPECT_EQ(removed.retired->device, old_device);
    EXPECT_TRUE(removed.retired->relay_row);
    EXPECT_EQ(rows("entry"), 0);
    EXPECT_EQ(rows("deleted_entry"), 0);
    EXPECT_EQ(rows("category"), 0);
    EXPECT_EQ(rows("entry_ft"), 0);
    EXPECT_FALSE(ok(backup::shared_before_mark(conn())));
    EXPECT_FALSE(table("backup_carried_deletion"));
    EXPECT_FALSE(table("sync_state"));
    EXPECT_FALSE(ok(backup::load(conn())));
    // The old device id stays listed as retired even though the binding and the sync state are
    // gone.
    EXPECT_TRUE(ok(backup::is_retired(conn(), old_device)));
    EXPECT_FALSE(slot_.has_value());
}

class Forget : public WholeNotebook {
protected:
    // Records are kept per account, so two accounts can each have one in the same notebook. The
    // three wrap bytes are arbitrary, as these tests ask just whether a record exists.
    void keep_recovery_for(const AccountId& account) {
        ok(backup::newest_recovery::keep_newest_recovery(conn(), account_key(), account.text(),
                                                         crypto::newest_recovery::NewestRecovery{{1, 2, 3}, {}}));
    }
    // Looks for the sealed record without opening it, so no account key is needed.
    bool recovery_kept_for(const AccountId& account) {
        return ok(backup::newest_recovery::sealed_newest_recovery(conn(), account.text())).has_value();
    }
};

// Both accounts get a recovery record first, so the test can tell that one is dropped and the
// other kept. The binding, the sync tables and the engine belong to the bound account and must
// survive.
TEST_F(Forget, an_account_the_notebook_is_not_bound_to_only_loses_its_recovery_record_and_notices) {
    install();
    bind_to(fixture_account());
    write_note(1, "one");
    keep_recovery_for(whole::other_account());
    keep_recovery_for(fixture_account());
    const auto forgot = ok(remove::forget_folding(slot_, conn(), whole::other_account().text(),
                                                  std::vector{SeedRecord::entry(note_entry(5, "set aside", kNowMs))}));
    // A default report means nothing was forgotten or folded, even though the other account's
    // recovery record is gone.
    EXPECT_EQ(forgot, remove::ForgetReport{});
    EXPECT_FALSE(recovery_kept_for(whole::other_account()));
    EXPECT_TRUE(recovery_kept_for(fixture_account()));
    EXPECT_TRUE(ok(backup::load(conn())));
    EXPECT_TRUE(ok(store::schema::is_installed(conn())));
    EXPECT_FALSE(text_of(5)) << "nothing is folded for another account";
    EXPECT_TRUE(slot_.has_value());
}

// Forgetting the bound account keeps the notes and drops the sync around them. The relay-behind
// mark, which blocks a removal, does not block this: it is cleared along with the rest.
TEST_F(Forget, the_bound_account_folds_the_rows_resets_sync_and_drops_the_relay_behind_mark) {
    install();
    bind_to(fixture_account());
    write_note(1, "one");
    ok(backup::mark_relay_behind(conn()));
    keep_recovery_for(fixture_account());
    const auto forgot = ok(remove::forget_folding(slot_, conn(), fixture_account().text(),
                                                  std::vector{SeedRecord::entry(note_entry(5, "set aside", kNowMs))}));
    EXPECT_TRUE(forgot.forgotten);
    EXPECT_TRUE(forgot.folded);
    // One row was added, none updated and none left out. Note 1 was not among the set-aside rows,
    // so it is not counted, and it keeps its text.
    EXPECT_EQ(forgot.fold, (remove::FoldCounts{1, 0, 0}));
    EXPECT_EQ(text_of(1), "one");
    EXPECT_EQ(text_of(5), "set aside");
    EXPECT_FALSE(recovery_kept_for(fixture_account()));
    EXPECT_FALSE(table("sync_state"));
    EXPECT_FALSE(ok(backup::relay_behind(conn())));
    EXPECT_FALSE(slot_.has_value());
}

// The counts in these tests read as added, updated and left out, in that order. Each row given to
// a fold ends up in exactly one of them.
class Fold : public WholeNotebook {
protected:
    // Runs the whole fold inside one write, so rows given together can affect each other, as when
    // one gives up a shortcut that another wants.
    remove::FoldCounts fold(std::vector<SeedRecord> rows) {
        return ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
            return remove::fold_into_notes(inside, rows);
        }));
    }
    // The time passed in is the later of the two, with the earlier one set a minute before it. The
    // category's number also serves as its position in the order.
    static SeedRecord category_row(int n, std::string name, std::string shortcut, std::int64_t ms) {
        return SeedRecord{migrate::CategoryBody{{rid(n).uuid(), std::move(name), std::move(shortcut), "", ""}, n},
                          time_at(ms - 60'000), time_at(ms)};
    }
    // Throws both when the read fails and when the entry is absent, so a test does not go on with
    // an empty value.
    repository::Entry fetched(int n) {
        auto entry = repository::fetch(conn(), rid(n).uuid());
        if (!entry || !*entry) throw std::runtime_error("no entry");
        return **entry;
    }
    // The two fallback texts match no expected shortcut, so a failed read or an absent category
    // shows up as a failed comparison with a readable cause.
    std::string shortcut_of(int n) {
        const auto all = categories::all_with_order(conn());
        if (!all) return "?";
        for (const auto& [category, order] : *all)
            if (category.id == rid(n).uuid()) return category.shortcut;
        return "missing";
    }
};

// Row times are set one millisecond either side of the stored time, or equal to it for the new
// note, to show that a single millisecond decides between updating and leaving. Embedding, model
// version and source recording are followed separately.
TEST_F(Fold, note_rows_are_added_updated_or_left_by_their_time_and_keep_local_columns_as_they_may) {
    const std::int64_t stored_at = kNowMs - 600'000;
    auto same_text = note_entry(1, "same", stored_at);
    same_text.embedding = {0.5f, 0.25f};
    same_text.embeddingModelVersion = "m1";
    same_text.sourceRecordingID = rid(91).uuid();
    stored(repository::upsert(conn(), same_text));
    auto changed = note_entry(2, "before", stored_at);
    changed.embedding = {1.0f};
    changed.embeddingModelVersion = "m1";
    changed.sourceRecordingID = rid(92).uuid();
    stored(repository::upsert(conn(), changed));
    stored(repository::upsert(conn(), note_entry(3, "newer here", stored_at)));

    auto row_same = note_entry(1, "same", stored_at + 1);
    // The text is the same, so the pin shows that the row was really applied while the embedding
    // stayed.
    row_same.isPinned = true;
    auto row_changed = note_entry(2, "after", stored_at + 1);
    // The row brings an embedding of its own, to show that it is not taken over: the note ends
    // with none once its text has changed.
    row_changed.embedding = {9.0f};
    const auto counts = fold({SeedRecord::entry(row_same), SeedRecord::entry(row_changed),
                              SeedRecord::entry(note_entry(3, "older row", stored_at - 1)),
                              SeedRecord::entry(note_entry(4, "new", stored_at))});
    // Note 4 is added, notes 1 and 2 are updated by rows one millisecond newer, and note 3 is left
    // because its row is one millisecond older.
    EXPECT_EQ(counts, (remove::FoldCounts{1, 2, 1}));

    const auto one = fetched(1);
    EXPECT_TRUE(one.isPinned);
    EXPECT_EQ(one.embedding, (std::vector<float>{0.5f, 0.25f})) << "unchanged text keeps the stored embedding";
    EXPECT_EQ(one.embeddingModelVersion, "m1");
    EXPECT_EQ(one.sourceRecordingID, rid(91).uuid());
    const auto two = fetched(2);
    EXPECT_EQ(two.text, "after");
    EXPECT_TRUE(two.embedding.empty()) << "a changed text drops the embedding";
    EXPECT_EQ(two.embeddingModelVersion, "");
    EXPECT_EQ(two.sourceRecordingID, rid(92).uuid());
    EXPECT_EQ(text_of(3), "newer here");
    EXPECT_EQ(text_of(4), "new");
}

// Both rows carry a time one hour before now. Note 7 was written two hours before and deleted now,
// so the delete is newer than its row and wins. Note 8 has no delete against it and is added,
// which gives one added and one left out.
TEST_F(Fold, a_row_whose_record_sync_deleted_after_its_time_is_left_out) {
    install();
    write_note(7, "deleted later", kNowMs - 7'200'000);
    trash_note(7);  // deleted through sync at kNow, after the row's time
    const auto counts = fold({SeedRecord::entry(note_entry(7, "set aside", kNowMs - 3'600'000)),
                              SeedRecord::entry(note_entry(8, "never deleted", kNowMs - 3'600'000))});
    EXPECT_EQ(counts, (remove::FoldCounts{1, 0, 1}));
    EXPECT_FALSE(text_of(7));
}

// Nothing is installed, so there is no record of when a stored category changed and a differing
// row cannot be shown to be newer. Category 30 therefore keeps "g", and the two new categories
// wait with parked shortcuts.
TEST_F(Fold, without_sync_metadata_a_differing_category_is_left_and_a_taken_shortcut_stays_parked) {
    stored(categories::upsert_with_order(conn(), {rid(20).uuid(), "Home", "h", "", ""}, 1));
    stored(categories::upsert_with_order(conn(), {rid(30).uuid(), "Garden", "g", "", ""}, 2));
    // Rows 21 and 31 are added, although "h" and "g" are taken. Row 30 would free "g" by moving to
    // "y", but it is left out, so 31 stays parked.
    const auto counts = fold({category_row(21, "House", "h", kNowMs), category_row(31, "Yard", "g", kNowMs),
                              category_row(30, "Garden", "y", kNowMs)});
    EXPECT_EQ(counts, (remove::FoldCounts{2, 0, 1}));
    EXPECT_EQ(shortcut_of(20), "h");
    // The parked form is built from the category's own id and the shortcut it wanted, so the
    // expected value is computed the same way.
    EXPECT_EQ(shortcut_of(21), engine::park_shortcut(rid(21).text(), "h"));
    EXPECT_EQ(shortcut_of(30), "g");
    EXPECT_EQ(shortcut_of(31), engine::park_shortcut(rid(31).text(), "g"));
}

// With sync installed there is a change time to compare with, so a category row can be refused as
// older or applied as newer.
TEST_F(Fold, with_sync_metadata_a_category_sync_changed_later_is_left_and_one_giving_up_a_shortcut_frees_it) {
    install();
    write_category(30, "Garden", "g");  // sync's copy changed at kNow
    // The row is one millisecond older than sync's copy, so it is left out and the name and
    // shortcut stay.
    EXPECT_EQ(fold({category_row(30, "Garden old", "g", kNowMs - 1)}), (remove::FoldCounts{0, 0, 1}));
    EXPECT_EQ(shortcut_of(30), "g");
    // "g" is held when the new row is written, and given up later in the same fold.
    const auto counts = fold({category_row(31, "Yard", "g", kNowMs), category_row(30, "Garden", "y", kNowMs + 1)});
    // Row 31 is added while 30 still holds "g". Row 30, one millisecond newer than sync's copy,
    // then moves to "y", and 31 ends up with "g" itself instead of a parked form.
    EXPECT_EQ(counts, (remove::FoldCounts{1, 1, 0}));
    EXPECT_EQ(shortcut_of(30), "y");
    EXPECT_EQ(shortcut_of(31), "g");
}

class PassWrites : public WholeNotebook {};

// A backed-up time would be untrue while a change still waits. The first attempt therefore writes
// nothing, and the stamp appears once a drive has emptied the outbox.
TEST_F(PassWrites, the_backed_up_stamp_waits_for_an_empty_outbox) {
    install();
    bind_to(fixture_account());
    write_note(1, "waiting");
    const auto session = cell_->get();
    const auto stamp = [&] {
        return ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
            return backup::pass_writes::stamp_backed_up_in(inside, whole::kNow, session);
        }));
    };
    EXPECT_EQ(stamp(), backup::BackupNote::NothingWritten);
    EXPECT_FALSE(ok(backup::load(conn()))->last_backed_up_ms);
    drive(account_);
    EXPECT_EQ(ok(backup::load(conn()))->last_backed_up_ms, kNowMs) << "the pass stamps once nothing waits";
}

// The stored head may rise but not fall: with 50 stored, an answer of 7 changes nothing, and a
// push that gives no head leaves it alone as well.
TEST_F(PassWrites, after_push_keeps_the_larger_delete_head_and_takes_the_position_the_push_answered) {
    install();
    write_note(1, "one");
    ok(store::cursor::raise_pushed_delete_head(conn(), 50));
    const auto after_push = [&](std::optional<std::uint64_t> head) {
        ok(quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
            return backup::pass_writes::after_push_in(inside, head, {}, 0, {});
        }));
    };
    after_push(7);
    EXPECT_EQ(ok(store::cursor::pushed_delete_head(conn())), 50u);
    after_push(std::nullopt);
    EXPECT_EQ(ok(store::cursor::pushed_delete_head(conn())), 50u);
    // Without this the 50 would win over the relay's much smaller position and hide what the real
    // push stored.
    ok(store::cursor::clear_pushed_delete_head(conn()));

    // A real push of a batch with a delete: the head is the relay's position,
    // not the delete's clock value.
    trash_note(1);
    const auto device = relay::register_this_device_at(*slot_, conn(), account_, account_key(), "desk", whole::kNow);
    ASSERT_TRUE(device) << device.error().debug();
    const relay::PassContext pass{*slot_, account_, account_key(), cell_->get(), whole::kNow};
    const auto drained = relay::drain(pass, conn(), *device, 256, 0);
    ASSERT_TRUE(drained) << drained.error().debug();
    // The note and its delete are two separate ops, and the relay starts empty, so its position
    // after the push is 2. The stored delete head must equal that.
    EXPECT_EQ(drained->pushed, 2u);
    EXPECT_EQ(ok(store::cursor::pushed_delete_head(conn())), fake_.head(fixture_account().text()));
    EXPECT_EQ(fake_.head(fixture_account().text()), 2u);
}

// Creating the tables is not the same as installing sync: the state row is absent here, so there
// is nowhere to keep the head and the write must fail as not installed.
TEST_F(PassWrites, after_push_without_a_sync_state_row_fails_and_writes_nothing) {
    ok(store::schema::create(conn()));
    const auto failed = quorvane_storage::write(conn(), [&](quorvane_storage::Connection& inside) {
        return backup::pass_writes::after_push_in(inside, 3, {}, 0, {});
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<SyncError::NotInstalled>());
}

}  // namespace
}  // namespace quorvane_sync::testing
