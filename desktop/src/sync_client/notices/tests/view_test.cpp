// The notices screen's record: offered only while the notebook syncs here
// for the signed-in account, the recovery-code reminder's clock started by
// the first view, and what holds a due reminder back.
#include "sync_client/notices/view.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "auth/key_slots.hpp"
#include "settings_sync/account_digest.hpp"
#include "sync/candidate.hpp"
#include "sync/move_marks.hpp"
#include "sync/reminder.hpp"
#include "sync_client/hub/notice_board.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {
namespace {

namespace backup = quorvane_sync::backup::notices;
namespace reminder = sync::reminder;

constexpr std::int64_t kFirstView = 1'770'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

class NoticesViewTest : public testing::ClientTest {
protected:
    // Signed in, installed, consented, and the account's key held here.
    void syncing_here() {
        // Signing in comes first, because storing the key below needs the account's id.
        sign_in();
        install_engine();
        std::array<std::uint8_t, 32> key{};
        key.fill(7);
        ASSERT_TRUE(auth::store_account_key(state->keychain(), *account_id(*state), AccountKey::of(key)));
        // The stream is a temporary and closes at the end of this statement, so the marker is
        // fully written before any view reads it.
        std::ofstream(beside(kConsentMarker)) << "yes\n";
    }
    nlohmann::ordered_json view(std::int64_t now_ms) { return notices::notices_view(three(), now_ms); }
    std::string digest() { return settings_sync::store::account_digest(*state->user_id()); }
    // Lands a read holding this one notice, the way a real read reaches the board. It needs a
    // signed-in user for the account id.
    void show(backup::NoticeKind kind) {
        backup::AccountNotice notice;
        notice.key.fill(3);
        notice.kind = kind;
        bool changed = false;
        auto& board = sync->notices().board();
        ASSERT_TRUE(board.landed(account_id(*state)->text(), board.start_read(),
                                 backup::AccountNotices{std::nullopt, {notice}}, changed));
    }
};

TEST_F(NoticesViewTest, not_syncing_here_offers_nothing_and_starts_no_clock) {
    sign_in();
    // The relay is reported full beforehand, so the false storageFull below shows that the early
    // answer leaves it out, not that there was nothing to report.
    sync->settle_landing(sync->starts(), Landing{"quotaExceeded", true});
    const auto dto = view(kFirstView);
    EXPECT_EQ(dto.dump(), nlohmann::ordered_json({{"session", state->session_epoch()},
                                                  {"userId", *state->user_id()},
                                                  {"offers", false},
                                                  {"notices", nlohmann::ordered_json::array()},
                                                  {"reminderDue", false},
                                                  {"reminderOff", false},
                                                  {"storageFull", false}})
                              .dump());
    // No marker file means the view returned before it could start the reminder's clock.
    EXPECT_FALSE(std::filesystem::exists(beside(sync::candidate::kRemindersMarker)));
}

TEST_F(NoticesViewTest, the_first_view_starts_the_reminder_which_falls_due_after_182_days) {
    syncing_here();
    auto dto = view(kFirstView);
    ASSERT_EQ(dto["offers"], true) << dto.dump();
    EXPECT_EQ(dto["reminderDue"], false);
    // The anchor is the time passed to the first view, written to disk by the view itself.
    EXPECT_EQ(reminder::read_all(notebook->path()).value().at(digest()).anchor_ms, kFirstView);

    EXPECT_EQ(view(kFirstView + 181 * kDay)["reminderDue"], false);
    // One millisecond short is not yet due; the exact moment on the next line is.
    EXPECT_EQ(view(kFirstView + reminder::kDueAfterMs - 1)["reminderDue"], false);
    EXPECT_EQ(view(kFirstView + reminder::kDueAfterMs)["reminderDue"], true);
    EXPECT_EQ(reminder::read_all(notebook->path()).value().at(digest()).anchor_ms, kFirstView)
        << "later views never move the anchor";
}

TEST_F(NoticesViewTest, what_holds_a_due_reminder_back) {
    syncing_here();
    const std::int64_t due_at = kFirstView + reminder::kDueAfterMs;
    struct Case {
        const char* why;
        std::function<void()> make;
        bool off;
    };
    // Each row gives one reason to hold the reminder back and whether the answer should then say
    // it is switched off. "Put off" is pressed a millisecond before the view, so the postponement
    // is still running at due_at.
    const Case cases[] = {
        {"a replaced code shown", [&] { show(backup::NoticeKind::RecoveryReplaced); }, false},
        {"the code not saved yet",
         [&] { ASSERT_TRUE(sync::candidate::mark_code_unsaved(notebook->path(), *state->user_id())); }, false},
        {"sync paused", [&] { ASSERT_TRUE(set_paused(notebook->path(), true)); }, false},
        {"put off", [&] { ASSERT_TRUE(reminder::not_now(notebook->path(), digest(), due_at - 1)); }, false},
        {"switched off", [&] { ASSERT_TRUE(reminder::set_off(notebook->path(), digest(), true)); }, true},
        {"a merge back minted the code",
         [&] { ASSERT_TRUE(sync::move_marks::mark_merge_back_minted(notebook->path(), digest())); }, false},
    };
    for (const Case& c : cases) {
        // Undoes every reason the rows can set, since they all share one notebook and board; a
        // leftover from one row would hide whether the next one works.
        sync->notices().forget();
        ASSERT_TRUE(set_paused(notebook->path(), false));
        std::filesystem::remove(beside(sync::candidate::kUnsavedMarker));
        std::filesystem::remove(beside(sync::candidate::kRemindersMarker));
        sync::move_marks::clear_merge_back_minted(notebook->path(), digest());
        // The marker has just been removed, so the clock is started again at kFirstView. Otherwise
        // the view would anchor it at due_at, and the reminder would not be due.
        ASSERT_TRUE(reminder::start(notebook->path(), digest(), kFirstView));
        // Proves the reminder is due before the reason is applied, so the false below can come
        // only from c.make().
        ASSERT_EQ(view(due_at)["reminderDue"], true) << c.why;

        c.make();
        const auto dto = view(due_at);
        // A reason holds back the reminder alone; the screen is still offered, even while sync is
        // paused.
        EXPECT_EQ(dto["offers"], true) << c.why;
        EXPECT_EQ(dto["reminderDue"], false) << c.why;
        EXPECT_EQ(dto["reminderOff"], c.off) << c.why;
    }
}

TEST_F(NoticesViewTest, cards_and_a_full_relay_unless_paused) {
    syncing_here();
    show(backup::NoticeKind::DeviceJoined);
    sync->settle_landing(sync->starts(), Landing{"quotaExceeded", true});
    auto dto = view(kFirstView);
    ASSERT_EQ(dto["notices"].size(), 1u);
    EXPECT_EQ(dto["notices"][0]["kind"], "joined");
    EXPECT_EQ(dto["storageFull"], true);
    ASSERT_TRUE(set_paused(notebook->path(), true));
    // The landing has not been settled anew: the pause only hides the full storage from the
    // answer.
    EXPECT_EQ(view(kFirstView)["storageFull"], false);
}

TEST(ReminderClock, an_anchor_near_the_end_of_time_never_falls_due) {
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // The due time would lie past the largest 64-bit value, so the answer is no even when now is
    // that value.
    EXPECT_FALSE(notices::reminder_old_enough(most - 10, most));
    // Here the anchor plus the waiting time is exactly 0, which equals now and so counts as due.
    EXPECT_TRUE(notices::reminder_old_enough(-reminder::kDueAfterMs, 0));
    EXPECT_FALSE(notices::reminder_old_enough(0, reminder::kDueAfterMs - 1));
}

}  // namespace
}  // namespace quorvane::sync_client
