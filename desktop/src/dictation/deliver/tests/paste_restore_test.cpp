/*
 * Runs a clipboard paste through its whole course: save what the user had, put the dictated text,
 * press the paste key, then write the saved contents back. The fixture tests use a recording fake
 * board and call settle themselves, so no thread or clock is involved and the board's call list
 * shows the exact order. The later tests go through SystemDesk, where a delay stands between the
 * paste and its restore. What links the two halves is the ticket: paste hands one out, and
 * settling acts on the newest one alone.
 */
#include "dictation/deliver/paste_restore.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "diag/log.hpp"
#include "dictation/deliver/ladder.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "dictation/deliver/tests/fakes.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/headless/recorded_board.hpp"
#include "shell/headless/recorded_desk.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::dictation::deliver {
namespace {

using testing::FakeBoard;

// For tests where the focus plays no part. A check that answers false makes paste fail, as the
// focus_moved case below shows.
const StillFocused kFocused = [] { return true; };

// The process's log; run together with other tests, another one may be
// installed already. The folder outlives every test of the program.
std::filesystem::path log_file() {
    static quorvane::testing::TempFolder folder;
    if (!diag::installed()) diag::install(diag::Log::start(folder.path() / "logs", std::nullopt, {}));
    // The path is taken from whichever log is installed, so it is right whether or not this call
    // started it.
    return diag::installed()->folder() / "diagnostic.log";
}

// Each test gets a new board and a new record, so ticket numbers start over and no saved contents
// carry across tests.
class PasteWithRestore : public ::testing::Test {
protected:
    // "before" stands for the user's own copy, the value a correct restore has to bring back.
    void SetUp() override { board.user_copies("before"); }

    // A failed paste is reported without ending the test and gives 0, which no first paste
    // returns, since tickets start at 1.
    std::uint64_t paste(const std::string& text) {
        auto ticket = record.paste(board, text, 42, kFocused);
        EXPECT_TRUE(ticket);
        return ticket ? *ticket : 0;
    }
    // Matches by prefix because the fake writes a number after the word: "restore 1" when one item
    // went back, "restore 0" when the board was emptied.
    int restores() const {
        return static_cast<int>(std::count_if(board.calls.begin(), board.calls.end(),
                                              [](const std::string& c) { return c.rfind("restore", 0) == 0; }));
    }

    FakeBoard board;
    PasteRestore record;
};

TEST_F(PasteWithRestore, PutsPressesAndBringsTheClipboardBackOnItsTicket) {
    const std::uint64_t ticket = paste("dictated");
    EXPECT_EQ(ticket, 1u);
    // The order matters: a snapshot taken after the put would save the dictated text as if it were
    // the user's, and a key pressed before the put would paste the old contents.
    EXPECT_EQ(board.calls, (std::vector<std::string>{"snapshot", "put_transient dictated", "post_paste 42"}));
    EXPECT_EQ(board.text(), "dictated");
    record.settle(board, ticket);
    EXPECT_EQ(board.text(), "before");
    EXPECT_FALSE(record.pending());
}

TEST_F(PasteWithRestore, TwoPastesInABurstRestoreOnceOnTheSecondTicket) {
    const std::uint64_t first = paste("one");
    const std::uint64_t second = paste("two");
    EXPECT_EQ(second, first + 1);
    // The second paste reused the first one's saved contents.
    EXPECT_EQ(std::count(board.calls.begin(), board.calls.end(), "snapshot"), 1);
    // The first ticket is out of date once a second paste has begun. Restoring on it would take
    // "two" off the clipboard while the second paste may still need it.
    record.settle(board, first);
    EXPECT_EQ(board.text(), "two");
    EXPECT_EQ(restores(), 0);
    record.settle(board, second);
    EXPECT_EQ(board.text(), "before");
    EXPECT_EQ(restores(), 1);
}

TEST_F(PasteWithRestore, AUserCopyWithinTheSecondIsKept) {
    const std::uint64_t ticket = paste("dictated");
    board.user_copies("mine");
    // The board has changed since the put, so settling drops the saved contents without writing
    // them; "before" must not overwrite "mine".
    record.settle(board, ticket);
    EXPECT_EQ(board.text(), "mine");
    EXPECT_EQ(restores(), 0);
    EXPECT_FALSE(record.pending());
    // The next paste saves the user's new contents, not the old ones.
    record.settle(board, paste("again"));
    EXPECT_EQ(board.text(), "mine");
}

TEST_F(PasteWithRestore, AConcealedClipboardIsClearedNotRestored) {
    // One item with two types, the text and the concealed marker with no data. Contents marked
    // like this must not be written back after the paste.
    board.contents = {{{"UTF8_STRING", {'p', 'w'}}, {shell::kConcealedType, {}}}};
    // The contents were assigned directly, so the change count is advanced by hand, as a real copy
    // would do.
    ++board.changes;
    record.settle(board, paste("dictated"));
    EXPECT_TRUE(board.contents.empty());
    EXPECT_EQ(board.calls.back(), "restore 0");
}

TEST_F(PasteWithRestore, QuittingRestoresAtOnce) {
    // The ticket is not kept, because settle_now works on whatever is pending.
    paste("dictated");
    record.settle_now(board);
    EXPECT_EQ(board.text(), "before");
    EXPECT_FALSE(record.pending());
    // With nothing pending the second call does nothing, so the count below stays at 1.
    record.settle_now(board);
    EXPECT_EQ(restores(), 1);
}

TEST_F(PasteWithRestore, FailuresLeaveTheClipboardAsItWas) {
    struct Case {
        const char* name;
        std::function<void(FakeBoard&)> setup;
        StillFocused focused;
        PasteFailure expected;
        bool restored;  // whether the saved contents were written back
    };
    // The first three cases fail while saving, before the board is touched, so there is nothing to
    // write back. The last three fail after the save, and the saved contents are written back even
    // when the put itself was refused. Three unstable snapshots use up the tries; the next test
    // shows that two do not.
    const Case cases[] = {
        {"unreadable_data", [](FakeBoard& b) { b.snapshot_fails = PasteFailure::not_saved(); }, kFocused,
         PasteFailure::not_saved(), false},
        {"unreadable_clipboard", [](FakeBoard& b) { b.snapshot_fails = PasteFailure::unreadable(); }, kFocused,
         PasteFailure::unreadable(), false},
        {"three_unstable_snapshots", [](FakeBoard& b) { b.unstable_snapshots = 3; }, kFocused,
         PasteFailure::not_saved(), false},
        {"put_refused", [](FakeBoard& b) { b.put_refused = true; }, kFocused,
         PasteFailure::refused("the clipboard refused the text"), true},
        {"focus_moved", [](FakeBoard&) {}, [] { return false; },
         PasteFailure::refused("the keyboard moved before the paste"), true},
        {"key_refused", [](FakeBoard& b) { b.post_refused = true; }, kFocused,
         PasteFailure::refused("no keyboard event source"), true},
    };
    // A new board and record for each case keep one case's failure switch and recorded calls out
    // of the next.
    for (const Case& c : cases) {
        FakeBoard fresh;
        fresh.user_copies("before");
        c.setup(fresh);
        PasteRestore one;
        auto ticket = one.paste(fresh, "dictated", 42, c.focused);
        // Ends the test on an unexpected success, because the next line reads the error of a
        // failed result.
        ASSERT_FALSE(ticket) << c.name;
        EXPECT_EQ(ticket.error(), c.expected) << c.name;
        EXPECT_EQ(fresh.text(), "before") << c.name;
        EXPECT_FALSE(one.pending()) << c.name;
        const bool wrote_back = std::count(fresh.calls.begin(), fresh.calls.end(), "restore 1") == 1;
        EXPECT_EQ(wrote_back, c.restored) << c.name;
    }
}

TEST_F(PasteWithRestore, TwoUnstableSnapshotsStillSave) {
    // The first two snapshots are unstable and the third holds, which makes the three recorded
    // calls.
    board.unstable_snapshots = 2;
    record.settle(board, paste("dictated"));
    EXPECT_EQ(std::count(board.calls.begin(), board.calls.end(), "snapshot"), 3);
    EXPECT_EQ(board.text(), "before");
}

TEST_F(PasteWithRestore, AFailedWriteBackIsLogged) {
    // Fetched before the paste, so that a log is installed by the time the warning is written.
    const auto log_path = log_file();
    const std::uint64_t ticket = paste("dictated");
    // Set after the paste, so the save and the put succeed and the write-back alone is refused.
    board.restore_refused = true;
    record.settle(board, ticket);
    const std::string log = quorvane::testing::read_file(log_path);
    EXPECT_NE(log.find("WARN"), std::string::npos);
    EXPECT_NE(log.find("clipboard_not_restored"), std::string::npos);
}

TEST(CopyRung, ARefusedCopyIsLogged) {
    const auto log_path = log_file();
    testing::FakeDesk desk;
    // Without trust and with an empty target, delivery comes down to the copy, whose refusal is
    // then the failure reported.
    desk.is_trusted = false;
    desk.copy_refused = true;
    FocusTarget target;
    ASSERT_EQ(deliver_with("text", target, desk), Delivery::failed(FailReason::Clipboard));
    EXPECT_NE(quorvane::testing::read_file(log_path).find("clipboard_refused_text"), std::string::npos);
}

// The real desk over the headless platform's facilities: a paste starts the
// restore thread, which settles its ticket after the delay.
TEST(SystemDeskPaste, TheRestoreThreadSettlesTheLastTicket) {
    std::vector<std::string> lines;
    std::mutex mutex;
    // Called from the test's thread and from the restore thread, hence the lock. It borrows lines
    // and mutex, which are declared before the desk and board so that they outlive both.
    auto keep = [&](std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    };
    shell::headless::RecordedDesk shell_desk(keep);
    shell::headless::RecordedBoard board(keep);
    board.set_contents(shell::headless::text_item("before", false));
    shell_desk.set_status(shell::AccessStatus::Granted);
    shell_desk.set_focus(TargetApp{"gedit", "Text Editor", 42}, std::nullopt);
    PasteRestore record;
    // Waits 20 ms in place of the usual second. The desk is declared last and so is destroyed
    // before the board and record it was given.
    SystemDesk desk(shell_desk, board, record, std::chrono::milliseconds(20));

    // 500 is passed as this process's own pid; it differs from the editor's 42, so the target
    // counts as another application.
    const FocusTarget target = capture_with(desk, 500);
    ASSERT_TRUE(target.app);
    EXPECT_EQ(deliver_with("dictated", target, desk), Delivery::of(Delivery::Kind::Pasted));
    (void)quorvane::testing::eventually([&] { return !record.pending(); });
    // The wait above gives up in the end and its result is discarded, so this line is what fails
    // if the thread never settled.
    EXPECT_FALSE(record.pending());
    EXPECT_EQ(board.contents(), shell::headless::text_item("before", false));
    // The restore thread may still be adding lines, so reading them needs the same lock.
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "board post_paste 42"), lines.end());
}

TEST(SystemDeskPaste, AnUnsavedClipboardFailsTheDeliveryAndIsLeftAlone) {
    shell::headless::RecordedDesk shell_desk([](std::string) {});
    shell_desk.set_status(shell::AccessStatus::Granted);
    shell_desk.set_focus(TargetApp{"gedit", "Text Editor", 42}, std::nullopt);
    FakeBoard board;
    board.user_copies("before");
    board.snapshot_fails = PasteFailure::not_saved();
    PasteRestore record;
    SystemDesk desk(shell_desk, board, record);
    const FocusTarget target = capture_with(desk, 500);
    EXPECT_EQ(deliver_with("dictated", target, desk).to_json().dump(),
              R"({"kind":"failed","reason":"clipboard_not_saved"})");
    // The single call proves that after the failed save nothing was put, no key was pressed and no
    // plain copy was tried instead.
    EXPECT_EQ(board.calls, std::vector<std::string>{"snapshot"});
    EXPECT_EQ(board.text(), "before");
}

// The process-wide record, as the quit flow reaches it: the restore thread
// of this paste waits far longer than the test, and finds nothing to do.
TEST(SystemDeskPaste, AQuitRightAfterAPasteRestoresBeforeTheEnd) {
    shell::headless::HeadlessPlatform platform;
    platform.recorded_board().set_contents(shell::headless::text_item("before", false));
    // Here restores() is the process-wide record, not the counting method of the fixture above.
    // settle_at_exit is given the platform alone, so a record local to this test would be out of
    // its reach.
    SystemDesk desk(platform.desk(), platform.board(), restores(), std::chrono::hours(1));
    ASSERT_TRUE(desk.paste("dictated", 42, kFocused));
    // The dictated text is still there, and with an hour's delay only the quit can bring "before"
    // back within the test.
    EXPECT_EQ(platform.recorded_board().contents(), shell::headless::text_item("dictated", true));
    settle_at_exit(platform);
    EXPECT_FALSE(restores().pending());
    EXPECT_EQ(platform.recorded_board().contents(), shell::headless::text_item("before", false));
}

// The tests above settle by hand or choose their own delay, so they would not notice a change to
// these two values.
TEST(SystemDeskPaste, TheRestoreWaitsOneSecond) {
    EXPECT_EQ(kRestoreDelay, std::chrono::milliseconds(1000));
    EXPECT_EQ(kSecondReading, std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace quorvane::dictation::deliver
