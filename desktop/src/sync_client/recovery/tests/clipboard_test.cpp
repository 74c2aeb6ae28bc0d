/*
 * Runs the recovery-code clipboard against a recorded board and timers that fire by hand, so no
 * test waits the two minutes. The first fixture calls Copies and the launch cleanup directly; the
 * second sends the command through the dispatcher. Throughout, the board's text and the marker
 * file are checked together, because the marker is what a later launch goes by. The timers keep
 * their callbacks in starting order, so a test can fire a stale one after a newer copy, a quit or
 * someone else's text.
 */
#include "sync_client/recovery/clipboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/headless/recorded_board.hpp"
#include "state/notebook_state.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::code_clipboard {
namespace {

namespace fs = std::filesystem;
using shell::headless::RecordedBoard;
using shell::headless::text_item;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

constexpr const char* kCode = "QV1-ABCD-EFGH-JKMN-PQRS-TVWX-YZ23-4567";

// The two minutes pass when the test says so.
struct FakeTimers {
    // Delay and callback of each timer, in the order started. Entries are not removed, so an index
    // counts the timers started since the test began.
    std::vector<std::pair<std::chrono::seconds, std::function<void()>>> started;
    // When true, the starter answers false and records nothing, as when no timer can be had.
    bool refuse = false;
    StartTimer start() {
        // Captures this object's address, so the FakeTimers must stay in place for as long as the
        // starter may be called.
        return [this](std::chrono::seconds after, std::function<void()> fire) {
            if (refuse) return false;
            started.emplace_back(after, std::move(fire));
            return true;
        };
    }
    // A timer that was never started makes at() throw, which fails the test.
    void pass(std::size_t which) { started.at(which).second(); }
};

class CodeClipboard : public ::testing::Test {
protected:
    // An unreadable board gets its own text, so it can't be taken for a cleared one, which reads
    // as "".
    std::string text_on_board() {
        const auto served = board.served_text();
        return served ? *served : "(unreadable)";
    }
    // Sets the board without going through Copies, as another program's copy would.
    void someone_copies(std::string_view text) { board.set_contents(text_item(text, false)); }

    quorvane::testing::TempFolder temp;
    fs::path marker = temp.path() / kMarker;
    std::vector<std::string> calls;
    // Members are built in the order declared: calls comes before the board that writes to it, and
    // the board and timers before the Copies built from them.
    RecordedBoard board{[this](std::string line) { calls.push_back(std::move(line)); }};
    FakeTimers timers;
    std::shared_ptr<Copies> copies = std::make_shared<Copies>(board, timers.start());
};

TEST_F(CodeClipboard, ACopyIsConcealedMarkedWithoutTheCodeAndGoneAfterTwoMinutes) {
    ASSERT_TRUE(copies->copy(kCode, marker));
    EXPECT_EQ(text_on_board(), kCode);
    const auto contents = board.contents();
    ASSERT_EQ(contents.size(), 1U);
    EXPECT_TRUE(std::any_of(contents[0].begin(), contents[0].end(),
                            [](const auto& pair) { return pair.first == shell::kConcealedType; }));

    // The marker must not give the code away: its prefix is absent, yet the parsed mark still
    // recognises the code and rejects one that differs only in the last character.
    const std::string mark = read_file(marker);
    EXPECT_EQ(mark.find("QV1"), std::string::npos);
    const auto parsed = parse_mark(mark);
    ASSERT_TRUE(parsed) << mark;
    EXPECT_TRUE(marks(*parsed, kCode));
    EXPECT_FALSE(marks(*parsed, "QV1-ABCD-EFGH-JKMN-PQRS-TVWX-YZ23-4568"));
    // Compared for equality over all permission bits, so a group or other bit would fail too.
    EXPECT_EQ((fs::status(marker).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_EQ(timers.started.size(), 1U);
    EXPECT_EQ(timers.started[0].first, std::chrono::seconds(120));
    timers.pass(0);
    EXPECT_EQ(text_on_board(), "");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CodeClipboard, TextCopiedSinceStaysAndOnlyTheLatestCopysTimerClears) {
    ASSERT_TRUE(copies->copy(kCode, marker));
    someone_copies("a shopping list");
    // The board no longer holds the code, so the timer leaves the text alone, but its marker still
    // goes.
    timers.pass(0);
    EXPECT_EQ(text_on_board(), "a shopping list");
    EXPECT_FALSE(fs::exists(marker));

    // Two copies: the first timer leaves the second copy and its marker.
    ASSERT_TRUE(copies->copy(kCode, marker));
    ASSERT_TRUE(copies->copy(kCode, marker));
    // Timer 0 belonged to the first part of the test, so 1 and 2 are the two copies just made. The
    // text is the same in both, so the board's content alone could not tell the older timer to
    // hold back.
    timers.pass(1);
    EXPECT_EQ(text_on_board(), kCode);
    EXPECT_TRUE(fs::exists(marker));
    timers.pass(2);
    EXPECT_EQ(text_on_board(), "");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CodeClipboard, QuittingClearsACopyStillThereAndNothingOnceItsTimerFired) {
    ASSERT_TRUE(copies->copy(kCode, marker));
    copies->clear_at_exit();
    EXPECT_EQ(text_on_board(), "");
    EXPECT_FALSE(fs::exists(marker));
    // The timer after the quit finds nothing of its own.
    someone_copies("after the quit");
    timers.pass(0);
    EXPECT_EQ(text_on_board(), "after the quit");

    ASSERT_TRUE(copies->copy(kCode, marker));
    timers.pass(1);
    someone_copies("later");
    // Emptied after the new text is set, so that whatever is recorded from here comes from the
    // quit.
    calls.clear();
    copies->clear_at_exit();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(text_on_board(), "later");
}

TEST_F(CodeClipboard, QuittingDoesNotClearTextCopiedSinceButTakesTheMarker) {
    ASSERT_TRUE(copies->copy(kCode, marker));
    someone_copies("newer");
    copies->clear_at_exit();
    EXPECT_EQ(text_on_board(), "newer");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CodeClipboard, ARefusedPutFailsWritesNoMarkerAndStartsNoTimer) {
    board.refuse_puts(true);
    auto copied = copies->copy(kCode, marker);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().serialize(), (nlohmann::json{{"kind", "sync"}, {"message", std::string("sync: ") + kRefused}}));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(timers.started.empty());
    // The refused copy left nothing to take back, so the quit must not even try a conditional
    // clear.
    copies->clear_at_exit();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("board clear_if", 0) == 0; }));
}

TEST_F(CodeClipboard, WithoutATimerTheCopyIsStillClearedAtQuit) {
    // A refused timer does not fail the copy; clearing at quit is then what removes the code.
    timers.refuse = true;
    ASSERT_TRUE(copies->copy(kCode, marker));
    copies->clear_at_exit();
    EXPECT_EQ(text_on_board(), "");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CodeClipboard, AtLaunchOnlyTheMarkedCodeIsClearedAndEveryMarkerGoes) {
    // A fixed salt makes the same mark text on each run.
    const std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string of_code = mark_text(mark_of(salt, kCode));
    std::string upper = of_code;
    // The cast matters: toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        // The marker file's text, what the board serves at launch, and whether the launch should
        // clear it.
        std::string marker;
        std::string served;
        bool cleared;
    };
    // One row should clear the board: an exact mark with its code still there. The 16 salt bytes
    // take 32 hex digits and a separator follows, so substr(33) leaves the digest without its
    // salt.
    const std::vector<Case> cases{
        {"the code still there", of_code, kCode, true},
        {"copied over since", of_code, "a shopping list", false},
        // A count from before the crash means nothing to this process.
        {"a count", "12", kCode, false},
        {"empty", "", kCode, false},
        {"a line feed after", of_code + "\n", kCode, false},
        {"upper-case digits", upper, kCode, false},
        {"the digest alone", of_code.substr(33), kCode, false},
    };
    for (const Case& c : cases) {
        // Both board and marker are set afresh for each row, since the launch before may have
        // cleared the one and has removed the other.
        someone_copies(c.served);
        write_file(marker, c.marker);
        clear_at_launch(board, marker);
        EXPECT_EQ(text_on_board(), c.cleared ? "" : c.served) << c.name;
        EXPECT_FALSE(fs::exists(marker)) << c.name;
    }
    // No marker: the clipboard is not even read, and a half-written one
    // is taken away.
    write_file(temp.path() / "code-on-clipboard.tmp", of_code.substr(0, 40));
    calls.clear();
    clear_at_launch(board, marker);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(fs::exists(temp.path() / "code-on-clipboard.tmp"));
}

// The command is given only the code. The marker's place comes from the notebook, which is why the
// test looks for it in the folder of quorvane.db.
class CopyCommand : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        auto opened = state::NotebookState::open(temp.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        states.manage(std::shared_ptr<state::NotebookState>(std::move(*opened)));
        states.manage(copies);
        ASSERT_TRUE(register_commands(dispatcher));
    }
    quorvane::testing::TempFolder temp;
    RecordedBoard board{[](std::string) {}};
    FakeTimers timers;
    std::shared_ptr<Copies> copies = std::make_shared<Copies>(board, timers.start());
};

TEST_F(CopyCommand, PutsTheCodeBesideItsMarkerAndAnswersTheRefusal) {
    const auto sent = send("sync_copy_recovery_code", nlohmann::json{{"code", kCode}}.dump());
    ASSERT_TRUE(sent.reply.ok) << sent.reply.json;
    EXPECT_EQ(sent.reply.json, "null");
    EXPECT_EQ(board.served_text().value(), kCode);
    EXPECT_TRUE(fs::exists(temp.path() / "code-on-clipboard"));

    // The same board now refuses, and the failure must reach the page as a serialised error.
    board.refuse_puts(true);
    const auto refused = send("sync_copy_recovery_code", nlohmann::json{{"code", kCode}}.dump());
    EXPECT_FALSE(refused.reply.ok);
    EXPECT_EQ(refused.reply.json, R"({"kind":"sync","message":"sync: the pasteboard refused the code"})");
    EXPECT_FALSE(send("sync_copy_recovery_code", "{}").reply.ok);
}

}  // namespace
}  // namespace quorvane::sync_client::code_clipboard
