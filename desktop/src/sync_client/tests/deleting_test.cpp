// Deleting the account's data: the question asked first, the deletion over
// the service fake's account route with recordings waiting in a real voice
// spool, the launch finishing a confirmed deletion cut short, and the
// refusals of forgetting a damaged backup's account.
#include "sync_client/deleting/deleting.hpp"

#include "shell/windows/app.hpp"
#include "sync_client/tests/forgetting_fixture.hpp"

namespace quorvane::sync_client::deleting {
namespace {

using auth::DeleteState;
using quorvane::testing::AuthAnswer;
using quorvane::testing::eventually;

constexpr const char* kOtherAccount = "11111111-2222-4333-8444-555555555555";

class Deleting : public testing::ForgettingTest {
protected:
    // The sync tables made unreadable: a damaged store, its binding kept.
    void damage() {
        notebook->with_conn([](state::Connection& c) { ASSERT_TRUE(c.execute_batch("DROP TABLE \"sync_outbox\"")); });
        ASSERT_EQ(notebook->sync_standing(), state::SyncStanding::Damaged);
    }
    std::string damaged_forget() {
        return std::string(damaged_forget_with(three(), state->session_epoch(),
                                               [this] { forget_and_tell(registry); }));
    }
};

TEST_F(Deleting, the_question_asks_whether_this_notebooks_backup_goes_too) {
    bind_to(account);
    EXPECT_FALSE(deletes_backup(three())) << "nobody is signed in";
    sign_in();
    EXPECT_TRUE(deletes_backup(three())) << "backed up to this account";

    // Never backed up: only when the account's key is here.
    ASSERT_TRUE(notebook->with_conn([](state::Connection& c) { return c.execute_batch("DELETE FROM \"backup_account\""); }));
    EXPECT_FALSE(deletes_backup(three()));
    ASSERT_TRUE(auth::store_account_key(state->keychain(), account, key));
    EXPECT_TRUE(deletes_backup(three()));
}

TEST_F(Deleting, a_failed_request_forgets_nothing_and_keeps_the_recordings_listed) {
    synced_here();
    const auto take = record();
    AuthAnswer refused;
    refused.status = 500;
    service.auth().script("/me", refused);

    auto deleted = account_delete(registry);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().text(), "could not delete the account (500)");
    EXPECT_TRUE(std::filesystem::exists(take));
    EXPECT_EQ(journal().recordings_at_press, std::vector<std::string>{testing::kRecording});
    EXPECT_TRUE(key_kept());
    EXPECT_TRUE(state->stored());
    EXPECT_FALSE(state->leaving()) << "the leaving slot was freed";
}

TEST_F(Deleting, a_confirmed_deletion_keeps_every_note_and_forgets_the_account) {
    synced_here();
    const auto take = record();

    auto deleted = account_delete(registry);
    ASSERT_TRUE(deleted) << deleted.error().display();
    EXPECT_EQ((*deleted)["state"], "signedOut");
    EXPECT_FALSE(state->stored());
    EXPECT_EQ(notes(), 1u);
    EXPECT_FALSE(key_kept());
    EXPECT_FALSE(std::filesystem::exists(take));
    EXPECT_TRUE(notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { return !slot; }));
    const auto parts = journal();
    EXPECT_EQ(parts.deleted_account, std::nullopt);
    EXPECT_TRUE(parts.recordings_at_press.empty());
}

// As the journal stands after a kill between the service's confirmation
// and the forget step: the launch's thread finishes it.
TEST_F(Deleting, the_launch_finishes_a_confirmed_deletion_recordings_first) {
    synced_here();
    const auto take = record();
    ASSERT_TRUE(owed->update([&](auth::OwedParts& p) {
        p.deleted_account = auth::DeletedAccount{auth::testing::kUser, DeleteState::Confirmed};
        p.recordings_at_press = {testing::kRecording};
    }));

    // The launch's thread holds the application handle to its end; the
    // fixture's states must outlive it, so the test waits for it to let go.
    const long holders = app.use_count();
    wire(*app);
    ASSERT_TRUE(eventually([&] { return !journal().deleted_account; })) << "the deletion was never finished";
    ASSERT_TRUE(eventually([&] { return app.use_count() == holders; })) << "the launch's thread never ended";
    EXPECT_FALSE(std::filesystem::exists(take));
    EXPECT_FALSE(key_kept());
    EXPECT_FALSE(state->stored());
    EXPECT_EQ(notes(), 1u);
}

TEST_F(Deleting, forgetting_a_damaged_backup_refuses_its_own_account_and_another_deletion) {
    synced_here();
    damage();
    EXPECT_EQ(damaged_forget(), "refused") << "signed in to the damaged backup's account";
    EXPECT_TRUE(key_kept());

    state->sign_out_locally();
    const auth::DeletedAccount other{kOtherAccount, DeleteState::Unknown};
    ASSERT_TRUE(owed->update([&](auth::OwedParts& p) { p.deleted_account = other; }));
    EXPECT_EQ(damaged_forget(), "refused");
    EXPECT_EQ(journal().deleted_account, other);
    EXPECT_TRUE(key_kept());

    EXPECT_EQ(std::string(damaged_forget_with(three(), state->session_epoch() + 1, [] {})), "refused")
        << "the page read another session";
}

TEST_F(Deleting, forgetting_a_damaged_backup_signed_out_keeps_the_notes) {
    synced_here();
    damage();
    state->sign_out_locally();
    EXPECT_EQ(damaged_forget(), "done");
    EXPECT_EQ(notes(), 1u);
    EXPECT_FALSE(key_kept());
    EXPECT_EQ(journal().deleted_account, std::nullopt);
    EXPECT_NE(notebook->sync_standing(), state::SyncStanding::Damaged);
}

}  // namespace
}  // namespace quorvane::sync_client::deleting
