// Starting the backup over: the decision by backup state and session, and
// what a start over leaves behind.
#include "quorvane_sync/backup/start_over.hpp"

#include <gtest/gtest.h>

#include "quorvane_sync/engine/carried_deletions.hpp"
#include "quorvane_sync/account/shared_before.hpp"
#include "quorvane_sync/engine/sync_identity.hpp"
#include "quorvane_sync/store/outbox.hpp"
#include "whole_notebook_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

namespace start_over = backup::start_over;
using backup::BackupRefusal;
using status_state = backup::status::BackupState;

// Adds the unproven setup and two ways to run a start over: started() unwraps a success into its
// report, refused() turns the outcome into the refusal.
class StartOver : public WholeNotebook {
protected:
    // Synced to the account, then its binding lost: "unproven".
    void synced_then_unbound() {
        install();
        write_note(1, "one");
        write_note(2, "two");
        drive(account_);
        // Only the binding goes. The sync tables stay, and they are what tells this notebook from
        // one that never synced.
        exec("DROP TABLE \"backup_account\"");
    }
    start_over::StartOverReport started() { return ok(start_over::start_over(slot_, conn(), *cell_)); }
    std::optional<BackupRefusal> refused() {
        auto outcome = start_over::start_over(slot_, conn(), *cell_);
        // A start over that succeeds gives nullopt, so comparing with an expected refusal also
        // fails when nothing was refused.
        if (outcome) return std::nullopt;
        return refusal_of(outcome.error());
    }
};

// Installed but never driven, so the note only waits. The answer is a success with started false,
// not a refusal, and the tables, the engine and the missing shared-before mark stay as they were.
TEST_F(StartOver, a_notebook_that_never_synced_commits_nothing_and_keeps_its_engine) {
    install();
    write_note(1, "waiting only");
    const auto report = started();
    EXPECT_FALSE(report.started);
    EXPECT_EQ(report.status.state, status_state::NeverBackedUp);
    EXPECT_TRUE(slot_.has_value());
    EXPECT_TRUE(ok(store::schema::is_installed(conn())));
    EXPECT_FALSE(ok(backup::shared_before_mark(conn())));
}

TEST_F(StartOver, refusals_follow_the_backup_state_and_the_session_and_change_nothing) {
    install();
    write_note(1, "one");
    drive(account_);  // bound to the signed-in account
    struct Case {
        const char* what;
        std::function<void()> arrange;
        BackupRefusal refusal;
    };
    // The order matters: the cases share one notebook, and the table dropped in the fourth is
    // still gone in the fifth and in the start over after the loop.
    const std::vector<Case> cases = {
        {"this account", [] {}, BackupRefusal::AlreadyThisAccount},
        {"another account", [&] { sign_in(whole::other_account()); }, BackupRefusal::OtherAccount},
        {"signed out", [&] { cell_->set(backup::Session::signed_out()); }, BackupRefusal::SignedOut},
        {"not said", [&] { cell_->set(backup::Session{}); }, BackupRefusal::SessionUnknown},
        {"damaged, signed out",
         [&] {
             exec("DROP TABLE IF EXISTS \"sync_conflict\"");
             cell_->set(backup::Session::signed_out());
         },
         BackupRefusal::SignedOut},
        {"damaged, not said", [&] { cell_->set(backup::Session{}); }, BackupRefusal::SessionUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the session the case before has set, so a case that arranges nothing runs signed
        // in to the bound account.
        sign_in(fixture_account());
        c.arrange();
        EXPECT_EQ(refused(), c.refusal);
        EXPECT_TRUE(slot_.has_value());
        EXPECT_TRUE(table("sync_state"));
        EXPECT_FALSE(ok(backup::shared_before_mark(conn())));
    }
    sign_in(fixture_account());
    // The first case refused this same account as AlreadyThisAccount while the tables were whole.
    // With sync_conflict gone the damage decides instead, and the start over goes ahead.
    const auto report = started();
    EXPECT_TRUE(report.started) << "damaged with someone signed in starts over";
    EXPECT_FALSE(table("sync_state"));
}

TEST_F(StartOver, an_unproven_notebook_retires_its_identity_carries_waiting_deletes_and_keeps_its_notes) {
    synced_then_unbound();
    trash_note(2);  // the delete waits in the outbox
    ASSERT_EQ(ok(store::outbox::len(conn())), 1u);
    // The stamp and the device id are read now because the start over drops the outbox and empties
    // the slot.
    const auto waiting_stamp = ok(store::outbox::pending(conn(), 1)).front().op;
    const std::string old_device = slot_->clock().device().text();

    const auto report = started();
    EXPECT_TRUE(report.started);
    ASSERT_TRUE(report.retired);
    EXPECT_EQ(report.retired->device, old_device);
    EXPECT_TRUE(report.retired->relay_row);
    EXPECT_FALSE(slot_.has_value());
    EXPECT_TRUE(ok(backup::is_retired(conn(), old_device)));
    EXPECT_TRUE(ok(backup::shared_before_mark(conn())));
    EXPECT_FALSE(ok(store::schema::is_installed(conn())));
    EXPECT_FALSE(table("backup_account"));
    EXPECT_EQ(notes(), (std::vector<std::pair<std::string, std::string>>{{uuid_text(1), "one"}}));
    // The trashed note 2 stays in the notebook's own trash. The start over takes away sync tables,
    // not notes or deleted notes.
    EXPECT_EQ(rows("deleted_entry"), 1);

    const auto carried = ok(backup::waiting_carried_deletions(conn()));
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.front().id, rid(2));
    ASSERT_TRUE(carried.front().stamp);
    // The carried deletion keeps the time and device of the delete that waited in the outbox. It
    // is not stamped anew, although that device is now retired.
    EXPECT_EQ(carried.front().stamp->hlc, waiting_stamp.hlc);
    EXPECT_EQ(carried.front().stamp->device, waiting_stamp.device);
}

TEST_F(StartOver, a_sync_state_without_a_device_id_retires_nothing_but_still_drops_the_tables) {
    synced_then_unbound();
    // The engine goes first, since the state table it was installed on is about to be replaced by
    // hand.
    slot_.reset();
    // This layout has an id and a clock but no deviceID column, so there is no identity to read.
    exec("DROP TABLE \"sync_state\"; CREATE TABLE \"sync_state\" (\"id\" INTEGER PRIMARY KEY, \"clock\" INTEGER);"
         "INSERT INTO \"sync_state\" VALUES (0, 5)");
    const auto report = started();
    EXPECT_TRUE(report.started);
    EXPECT_FALSE(report.retired);
    EXPECT_FALSE(table("sync_state"));
    EXPECT_FALSE(table("sync_record_meta"));
    // The identity table may be missing or present and empty. Both mean that nothing was retired,
    // and the check avoids counting rows of a missing table.
    EXPECT_EQ(table("backup_sync_identity") ? rows("backup_sync_identity") : 0, 0);
}

}  // namespace
}  // namespace quorvane_sync::testing
