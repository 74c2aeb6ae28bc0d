// The notice board: when notices are due, what a landing read shows and
// whether it changed anything, reads overtaken by a forget, and dismissals
// that a read under way must not undo.
#include <gtest/gtest.h>

#include "sync_client/hub/notice_board.hpp"

namespace quorvane::sync_client {
namespace {

namespace backup = quorvane_sync::backup::notices;
using notices::Board;

constexpr const char* kAccount = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
constexpr const char* kOther = "1F1E2D3C4B5A69788796A5B4C3D2E1F0";

// The fill byte tells the notices apart: notice(1) has the key 01 repeated sixteen times, and
// label and time are the same for all.
backup::AccountNotice notice(std::uint8_t fill, backup::NoticeKind kind = backup::NoticeKind::DeviceJoined) {
    backup::AccountNotice out;
    out.key.fill(fill);
    out.kind = kind;
    out.label = "Laptop";
    out.at_ms = 1'700'000'000'000;
    return out;
}
std::string key(std::uint8_t fill) { return backup::key_hex(notice(fill).key); }

backup::AccountNotices read_of(std::vector<backup::AccountNotice> notices, std::optional<std::int64_t> recheck = {}) {
    return backup::AccountNotices{recheck, std::move(notices)};
}

TEST(NoticeBoard, first_read_then_only_when_due_and_the_same_cards_change_nothing) {
    Board board;
    EXPECT_TRUE(board.due(kAccount, 0)) << "the first pass reads them";
    bool changed = false;
    ASSERT_TRUE(board.landed(kAccount, board.start_read(), read_of({notice(1)}, 5'000), changed));
    EXPECT_TRUE(changed);
    // The recheck time is the first moment the notices are due again: with 5'000, not at 4'999 but
    // at 5'000.
    EXPECT_FALSE(board.due(kAccount, 4'999));
    EXPECT_TRUE(board.due(kAccount, 5'000));

    // The recheck time moves from 5'000 to 9'000 here, yet nothing counts as changed, because only
    // the cards matter for that.
    ASSERT_TRUE(board.landed(kAccount, board.start_read(), read_of({notice(1)}, 9'000), changed));
    EXPECT_FALSE(changed) << "the same cards twice tell the windows nothing";
    // Arming overrides the recheck time: the notices are due at 0 although 9'000 was set.
    board.arm();
    EXPECT_TRUE(board.due(kAccount, 0));

    const auto cards = board.shown(kAccount);
    ASSERT_EQ(cards.size(), 1u);
    // Compared as text, so the order of the fields is pinned along with their values.
    EXPECT_EQ(notices::card_json(cards[0]).dump(),
              R"({"key":"01010101010101010101010101010101","kind":"joined","label":"Laptop","atMs":1700000000000})");
    EXPECT_EQ(notices::card_of(notice(2, backup::NoticeKind::RecoveryReplaced)).kind, "replaced");

    // Another account signed in: its first check is due and shows nothing yet.
    EXPECT_TRUE(board.due(kOther, 0));
    // Asking due() for kOther was enough to drop the cards of kAccount. The board holds one
    // account at a time, and due() can switch it, so it is more than a question.
    EXPECT_TRUE(board.shown(kAccount).empty());
}

TEST(NoticeBoard, a_read_started_before_a_forget_is_dropped) {
    Board board;
    // The value from start_read() is what landed() and failed() are later judged by: it tells
    // whether a forget came in between.
    const auto read = board.start_read();
    board.forget();
    // Starts as true to show that a dropped read sets it to false and does not just leave it
    // alone.
    bool changed = true;
    EXPECT_FALSE(board.landed(kAccount, read, read_of({notice(1)}), changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(board.shown(kAccount).empty());
    board.failed(read);
    EXPECT_TRUE(board.due(kAccount, 0)) << "a dropped failure leaves it due";

    const auto later = board.start_read();
    board.failed(later);
    EXPECT_FALSE(board.due(kAccount, 0)) << "a failed read waits for the next trigger";
}

TEST(NoticeBoard, a_dismissed_card_stays_hidden_from_reads_that_started_before_it) {
    Board board;
    bool changed = false;
    ASSERT_TRUE(board.landed(kAccount, board.start_read(), read_of({notice(1), notice(2)}), changed));

    // Started before the dismissal on purpose, so that what it found is already out of date when
    // it lands.
    const auto under_way = board.start_read();
    board.dismissing(kAccount, key(1));
    EXPECT_EQ(board.shown(kAccount).size(), 1u) << "gone at once";
    board.dismissed(kAccount, key(1));

    // The read under way still holds the notice: it lands without the card.
    ASSERT_TRUE(board.landed(kAccount, under_way, read_of({notice(1), notice(2)}), changed));
    ASSERT_EQ(board.shown(kAccount).size(), 1u);
    EXPECT_EQ(board.shown(kAccount)[0].key, key(2));

    // A read that started after the dismissal was written shows what it finds.
    ASSERT_TRUE(board.landed(kAccount, board.start_read(), read_of({notice(1), notice(2)}), changed));
    // Both cards are back: the hiding covers only reads begun before dismissed(), and after that
    // the board trusts what the read found.
    EXPECT_EQ(board.shown(kAccount).size(), 2u);
}

TEST(NoticeBoard, only_notice_keys_are_dismissed) {
    EXPECT_TRUE(notices::is_notice_key("0123456789abcdefABCDEF0123456789"));
    // In turn: empty, too short, the right length with a g at the end, two digits too long, and
    // the right length with a leading space.
    for (const char* bad : {"", "0123", "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef00",
                            " 123456789abcdef0123456789abcdef"})
        EXPECT_FALSE(notices::is_notice_key(bad)) << bad;
}

}  // namespace
}  // namespace quorvane::sync_client

#include "sync_client/notices/flow.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

TEST(NoticeHook, a_forget_makes_the_notices_due_again_and_drops_the_cards) {
    SyncState sync;
    Board& board = sync.notices().board();
    bool changed = false;
    ASSERT_TRUE(board.landed(kAccount, board.start_read(), read_of({notice(1)}, 9'000), changed));
    // Set by hand, so that the last check can show that a forget drops a pending announcement too.
    sync.notices().mark_changed();
    // This due() takes neither account nor time and is asked separately from the board's own;
    // after the forget both have to say yes.
    EXPECT_FALSE(sync.notices().due());

    sync.notices().forget();
    EXPECT_TRUE(sync.notices().due()) << "the next good pass reads them";
    EXPECT_TRUE(board.due(kAccount, 0));
    EXPECT_TRUE(board.shown(kAccount).empty());
    EXPECT_FALSE(sync.notices().take_changed()) << "nothing left to announce";
}

class NoticeDismissTest : public testing::ClientTest {};

TEST_F(NoticeDismissTest, an_old_session_or_a_bad_key_changes_nothing) {
    sign_in();
    install_engine();
    const std::string account = account_id(*state)->text();
    Board& board = sync->notices().board();
    bool changed = false;
    ASSERT_TRUE(board.landed(account, board.start_read(), read_of({notice(1), notice(2)}), changed));

    const std::uint64_t epoch = state->session_epoch();
    // Each of the three calls is wrong in one way: another epoch, a key that is not hexadecimal,
    // and a key of 34 digits.
    notices::dismiss_notice(three(), key(1), epoch + 1);
    notices::dismiss_notice(three(), "not a key", epoch);
    notices::dismiss_notice(three(), key(1) + "00", epoch);
    EXPECT_EQ(board.shown(account).size(), 2u);

    // The same key with the right epoch works, so the calls above failed for their one bad
    // argument and not for want of a card.
    notices::dismiss_notice(three(), key(1), epoch);
    ASSERT_EQ(board.shown(account).size(), 1u);
    EXPECT_EQ(board.shown(account)[0].key, key(2));
}

}  // namespace
}  // namespace quorvane::sync_client
