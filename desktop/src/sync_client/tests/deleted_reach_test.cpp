// How far a delete-now reaches, from a notebook that never synced to a
// note the engine knows as deleted.
#include "sync_client/hub/deleted_reach.hpp"

#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/store.hpp>

#include "sync_client/tests/forgetting_fixture.hpp"

namespace quorvane::sync_client {
namespace {

const auto kNote = *quorvane_storage::domain::Uuid::parse(testing::kNoteId);

class Reach : public testing::ForgettingTest {
protected:
    // Asks for the reach afresh on each call, so a test can change one condition and compare the
    // word before and after.
    std::string reach() { return std::string(reach_word(delete_now_reach(*notebook, *sync, *state, kNote))); }
    // The engine's record of the note, deleted: a delete now reaches peers.
    void known_deleted() {
        // Saved straight into the engine's record table, with the clock at 1, so the note counts
        // as known and deleted without any delete having to run.
        const quorvane_sync::RecordMeta record{
            quorvane_sync::RecordId(kNote), {},
            quorvane_sync::Stamp{1, *quorvane_sync::DeviceId::parse("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA")}, 0,
            quorvane_sync::DocType::note()};
        ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) { return quorvane_sync::store::meta::save(c, record); }));
    }
};

TEST_F(Reach, a_notebook_without_sync_holds_the_only_copy) {
    sign_in();
    add_note();
    EXPECT_EQ(reach(), "onlyCopy") << "never turned on";
    // Creates the sync tables alone, with no engine and no cursor. Having the tables is not enough
    // to count as synced.
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) { return quorvane_sync::store::schema::create(c); }));
    EXPECT_EQ(reach(), "onlyCopy") << "tables without a cursor";
}

TEST_F(Reach, only_a_synced_note_of_this_account_reaches_every_device) {
    synced_here();
    known_deleted();
    EXPECT_EQ(reach(), "everyDevice");

    // Each condition is broken alone and then put back before the next, so every "thisDevice" here
    // has a single cause. Keep the restoring steps when adding a case.
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) { return quorvane_sync::backup::mark_relay_behind(c); }));
    EXPECT_EQ(reach(), "thisDevice") << "the relay is behind";
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) { return quorvane_sync::backup::clear_relay_behind(c); }));

    // Removes the account's key while the session stays signed in.
    ASSERT_TRUE(auth::forget_account(state->keychain(), account));
    EXPECT_EQ(reach(), "thisDevice") << "the key is missing: the page must connect first";
    ASSERT_TRUE(auth::store_account_key(state->keychain(), account, key));

    // Nothing is put back after this one, so it has to stay the last case.
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) { return c.execute_batch("DELETE FROM \"sync_record_meta\""); }));
    EXPECT_EQ(reach(), "thisDevice") << "a note the engine has no record of";
}

TEST_F(Reach, a_backup_of_another_account_does_not_count_as_this_one) {
    sign_in();
    install_engine();
    // Signed in to one account while the notebook is bound to another. The engine, the note and
    // its record are all there, so the binding is what holds the reach back.
    bind_to(*auth::AccountId::parse("11111111-2222-4333-8444-555555555555"));
    add_note();
    known_deleted();
    EXPECT_EQ(reach(), "thisDevice");
}

}  // namespace
}  // namespace quorvane::sync_client
