/*
 * Checks that reminder answers are stored only when the page's session epoch matches the current
 * one, and that both answers then share one record under the account's digest.
 */
#include "sync_client/recovery/reminder_commands.hpp"

#include "emptied/tests/emptied_fixture.hpp"
#include "settings_sync/account_digest.hpp"
#include "sync/reminder.hpp"

namespace quorvane::emptied::testing {
namespace {

using ReminderAnswers = EmptiedTest;

TEST_F(ReminderAnswers, TheAnswersKeepTheAccountOfThePagesEpochOnly) {
    ready();
    stored_session(now());
    ASSERT_TRUE(sync_client::reminders::register_commands(dispatcher));
    const auto epoch = state->session_epoch();
    const auto digest = settings_sync::store::account_digest(*state->user_id());

    // A stale epoch still gets an ok reply, so the missing file is the proof that nothing was
    // stored.
    EXPECT_TRUE(send("sync_code_reminder_not_now", {{"session", epoch + 1}}).ok);
    EXPECT_TRUE(send("sync_set_code_reminder_off", {{"session", epoch + 1}, {"off", true}}).ok);
    EXPECT_FALSE(fs::exists(data / "sync-code-reminders"));

    EXPECT_TRUE(send("sync_set_code_reminder_off", {{"session", epoch}, {"off", true}}).ok);
    EXPECT_TRUE(send("sync_code_reminder_not_now", {{"session", epoch}}).ok);
    const auto record = sync::reminder::read_all(notebook->path()).value().at(digest);
    // The second answer kept the first one's flag in the record.
    EXPECT_TRUE(record.off);
    EXPECT_TRUE(record.not_now_until_ms);
    EXPECT_FALSE(record.anchor_ms);
}

}  // namespace
}  // namespace quorvane::emptied::testing
