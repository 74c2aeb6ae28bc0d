/*
 * Tests starting a damaged backup over, with a notebook on disk and the fixture's relay. Damage is
 * made by dropping a table, spoiling the stored account or copying the file elsewhere. The cases
 * then look at the outcome word and at what is left: notes, standing, relay rows and the retired
 * record.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "state/identity_installer.hpp"
#include "sync_client/start_over/backup_over.hpp"
#include "sync_client/start_over/tests/start_over_fixture.hpp"

namespace quorvane::sync_client::start_over {
namespace {

using testing::kOldDevice;
using testing::kUser;

// Adds to the shared fixture a backup bound to a chosen account and a way to damage it. synced_to
// must come before damage, which drops a table and fails the test if it is not there.
class BackupOver : public testing::StartOverTest {
protected:
    // The account's registered backup, bound to `account`.
    void synced_to(const std::string& account) {
        unproven();
        bind_to(account);
    }
    // Part of the sync store goes missing: tables this version cannot read.
    void damage() {
        // The assertion inside the lambda returns from the lambda only, so the standing is
        // asserted again on the next line.
        notebook->with_conn([](state::Connection& c) { ASSERT_TRUE(c.execute_batch("DROP TABLE \"sync_outbox\"")); });
        ASSERT_EQ(notebook->sync_standing(), state::SyncStanding::Damaged);
    }
    std::string over() { return start_backup_over_word(three(), state, service.base()); }
};

// The first run meets no backup, the second a readable one. The installed engine and the single
// device row show that the second run left the backup alone.
TEST_F(BackupOver, a_store_that_reads_or_is_absent_is_not_damaged_and_stays) {
    sign_in();
    add_notes(1);
    EXPECT_EQ(over(), "notDamaged");
    synced_to(kUser);
    const auto answer = start_over_with(three(), state, service.base());
    EXPECT_EQ(answer["outcome"], "notDamaged");
    EXPECT_TRUE(answer["status"].is_object());
    EXPECT_TRUE(engine_installed());
    EXPECT_EQ(service.relay().model().device_rows(kUser).size(), 1u);
}

// The standing is damaged, so the admission check lets the run through and the refusal comes from
// the reset itself. The standing must still be damaged afterwards, since a refused reset changes
// nothing.
TEST_F(BackupOver, a_damaged_backup_with_nobody_signed_in_is_refused_sign_in) {
    sign_in();
    synced_to(kUser);
    state->sign_out();
    damage();
    EXPECT_EQ(over(), "signIn");
    EXPECT_EQ(notebook->sync_standing(), state::SyncStanding::Damaged);
}

TEST_F(BackupOver, a_damaged_backup_while_the_notebook_is_emptied_fails) {
    sign_in();
    synced_to(kUser);
    damage();
    auto closed = notebook->close_door();
    ASSERT_TRUE(closed);
    // The closed door gives no write ticket, so the run ends before the standing is even looked
    // at.
    EXPECT_EQ(over(), "failed");
}

// One binding to start over from: `account` is what the backup is bound to, `unreadable` spoils
// that binding instead of dropping a table, and `filed` says whether the old identity should be
// filed and its relay row removed.
struct Bound {
    const char* name;
    const char* account;
    bool unreadable;
    bool filed;
};

class BoundBackupOver : public BackupOver, public ::testing::WithParamInterface<Bound> {};

// The binding names the signed-in account: the old row leaves the relay
// and the way back is written without it. Another account's binding, or
// one that cannot be read, starts over with neither.
TEST_P(BoundBackupOver, files_the_old_identity_only_under_a_binding_naming_the_signed_in_account) {
    const Bound& c = GetParam();
    sign_in();
    synced_to(c.account);
    add_notes(2);
    if (c.unreadable) {
        // Text that is no account id damages the store by itself, so no table has to be dropped in
        // this case.
        notebook->with_conn([](state::Connection& conn) {
            ASSERT_TRUE(conn.execute_batch("UPDATE \"backup_account\" SET \"account\" = 'not an id'"));
        });
        ASSERT_EQ(notebook->sync_standing(), state::SyncStanding::Damaged);
    } else {
        damage();
    }
    EXPECT_EQ(over(), "done");
    EXPECT_EQ(notes(), 2u);
    EXPECT_NE(notebook->sync_standing(), state::SyncStanding::Damaged);
    // One comparison serves both kinds of case: a filed identity must leave no device rows, and
    // one not filed must leave at least one.
    EXPECT_EQ(service.relay().model().device_rows(kUser).empty(), c.filed);
    const auto retired = state->owed().read().retired;
    if (c.filed) {
        // The last field is the relay row: named when the record was first written, and cleared
        // once the relay had dropped it.
        EXPECT_EQ(retired, (auth::Retired{kUser, kOldDevice, std::nullopt}));
    } else {
        EXPECT_EQ(retired, std::nullopt);
    }
}

// The first and third cases use the same account and differ only in whether the binding can be
// read, so together they show that an unreadable binding is enough to keep the identity from being
// filed.
INSTANTIATE_TEST_SUITE_P(BackupOver, BoundBackupOver,
                         ::testing::Values(Bound{"this_account", "0F8FAD5B-D9CB-469F-A165-70867728950E", false, true},
                                           Bound{"another_account", "11111111-2222-4333-8444-555555555555", false, false},
                                           Bound{"unreadable_binding", "0F8FAD5B-D9CB-469F-A165-70867728950E", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A synced notebook copied to another place reads as damaged there; once
// started over it takes a new identity and never the old one again.
TEST_F(BackupOver, a_copied_notebook_starts_over_and_never_writes_under_the_old_id) {
    sign_in();
    synced_to(kUser);
    add_notes(1);
    // Where the identity was issued: this machine and this file.
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) { return quorvane_sync::store::machine::record(c); }));
    // Readable here, so the damage found after the copy comes from the new place alone.
    ASSERT_EQ(notebook->sync_standing(), state::SyncStanding::Readable);
    notebook->close_at_exit();  // the log folded into the file that is copied
    notebook.reset();
    const auto copied = dir.path() / "elsewhere" / "quorvane.db";
    std::filesystem::create_directories(copied.parent_path());
    std::filesystem::copy_file(dir.path() / "quorvane.db", copied);
    auto opened = state::NotebookState::open(copied);
    ASSERT_TRUE(opened) << opened.error().display();
    notebook = std::move(*opened);
    // The reopened notebook brings its own session, so it is joined to the auth state and signed
    // in again; with nobody signed in the run would answer "signIn" instead of "done".
    state->install_session_cell(notebook->session());
    notebook->session()->set(
        quorvane_sync::backup::Session::signed_in(*auth::AccountId::parse(kUser), "google", std::nullopt));
    ASSERT_EQ(notebook->sync_standing(), state::SyncStanding::Damaged);

    EXPECT_EQ(over(), "done");
    EXPECT_EQ(notes(), 1u);
    const auto retired = notebook->with_conn([](state::Connection& c) { return quorvane_sync::backup::is_retired(c, kOldDevice); });
    ASSERT_TRUE(retired);
    EXPECT_TRUE(*retired);
    state::IdentityInstaller old_id(kOldDevice);
    // The old id must be refused and the fresh one below accepted by the same notebook, which
    // shows that the refusal is about the id and not about the slot.
    EXPECT_FALSE(notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, old_id).has_value(); }));
    state::IdentityInstaller fresh("7C3D4E5F-6071-4283-9495-B6C7D8E9FA0B");
    EXPECT_TRUE(notebook->with_engine_slot(
        [&](sync::EngineSlot& slot, state::Connection& w) { return notebook->install_on_slot(slot, w, fresh).has_value(); }));
}

}  // namespace
}  // namespace quorvane::sync_client::start_over
