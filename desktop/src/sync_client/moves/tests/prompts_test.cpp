// The sign-in prompt, its answer and the merge-back tap in the move marks,
// and the two commands that only touch the running move's slots.
#include "sync_client/moves/prompt_commands.hpp"

#include "emptied/tests/emptied_fixture.hpp"
#include "settings_sync/account_digest.hpp"
#include "sync/move_marks.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::emptied::testing {
namespace {

namespace marks = sync::move_marks;

// The commands and the tests share moves_sync, so a test can set up a running merge back or a
// running move by hand and then see what a command does to it. Marks are written to and read from
// file directly. A test that wants someone signed in calls stored_session before start; leaving it
// out is how nobody is signed in.
class MovePromptsTest : public EmptiedTest {
protected:
    std::shared_ptr<sync_client::SyncState> moves_sync = std::make_shared<sync_client::SyncState>();
    fs::path file = data / marks::kMarker;
    void start() {
        states.manage(moves_sync);
        ready();
        ASSERT_TRUE(sync_client::moves::register_prompt_commands(dispatcher));
    }
    std::string digest() const { return settings_sync::store::account_digest(auth::testing::kUser); }
};

TEST_F(MovePromptsTest, TheSignInPromptFollowsTheAccountsThatSignIn) {
    stored_session(now());
    start();
    // Another account signed in before: its answers and keyset marks go.
    marks::Marks before;
    before.last_signed_in = "other";
    // This account's own digest is in the set too: a change of account empties the whole set, not
    // just the other one's entry.
    before.answered = {"other", digest()};
    before.merge_back_minted = {"other"};
    ASSERT_TRUE(marks::write(file, before));
    EXPECT_EQ(send("sync_move_signed_in").value, false);  // never backed up: nothing to move
    marks::Marks after = marks::read(file);
    EXPECT_EQ(after.last_signed_in, digest());
    EXPECT_TRUE(after.answered.empty());
    EXPECT_TRUE(after.merge_back_minted.empty());

    EXPECT_TRUE(send("sync_move_answered").ok);
    // last_signed_in already equals this digest after the first call, so this one takes the path
    // that clears nothing.
    EXPECT_TRUE(send("sync_move_signed_in").ok);  // the same account keeps its answer
    EXPECT_EQ(marks::read(file).answered, std::set<std::string>{digest()});
}

TEST_F(MovePromptsTest, TheTapEndsThePauseAndForgetsAHalfDoneRunOnlyWhenNoneGoes) {
    stored_session(now());
    start();
    send("sync_merge_back_tapped");
    EXPECT_FALSE(fs::exists(file));  // no entry: nothing written

    // left is the entry expected after the tap, and an empty one means that the ledger no longer
    // has the account at all.
    struct Case {
        const char* name;
        marks::LedgerEntry entry;
        bool running;
        std::optional<marks::LedgerEntry> left;
    };
    const marks::LedgerEntry tried{3, true, true, true, std::nullopt};
    const marks::LedgerEntry succeeded{3, false, false, true, 1234};
    // The tap sets the leading 3 to 0 and the last flag to false. What then remains decides: the
    // started run is dropped when none is going but keeps its two flags while one is, and the
    // success survives through its 1234.
    const Case cases[] = {
        {"half-done run", tried, false, std::nullopt},
        {"run going", tried, true, marks::LedgerEntry{0, true, true, false, std::nullopt}},
        {"success kept", succeeded, false, marks::LedgerEntry{0, false, false, false, 1234}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        marks::Marks m;
        m.ledger[digest()] = c.entry;
        ASSERT_TRUE(marks::write(file, m));
        // Set or cleared for every row, so no row depends on the state the one before it left.
        if (c.running) (void)moves_sync->drive_memory().begin_auto_merge_back();
        else moves_sync->drive_memory().end_auto_merge_back();
        EXPECT_TRUE(send("sync_merge_back_tapped").ok);
        const auto ledger = marks::read(file).ledger;
        const auto found = ledger.find(digest());
        // A missing entry and an empty expectation both become nullopt, so one comparison covers
        // the erased and the kept rows.
        EXPECT_EQ(found == ledger.end() ? std::nullopt : std::optional(found->second), c.left);
    }
    moves_sync->drive_memory().end_auto_merge_back();
}

TEST_F(MovePromptsTest, NobodySignedInLeavesTheMarksAloneAndStopAndCloseAnswerNull) {
    start();
    EXPECT_EQ(send("sync_move_signed_in").value, false);
    EXPECT_TRUE(send("sync_move_answered").ok);
    EXPECT_TRUE(send("sync_merge_back_tapped").ok);
    EXPECT_FALSE(fs::exists(file));

    // Sent twice with no move running: repeating either command must answer the same null.
    for (int i = 0; i < 2; ++i) {
        for (const char* command : {"sync_move_stop", "sync_move_closed"}) {
            const Sent answer = send(command);
            EXPECT_TRUE(answer.ok) << command;
            EXPECT_TRUE(answer.value.is_null()) << command;
        }
    }
    auto run = moves_sync->moves().begin();
    ASSERT_TRUE(run);
    EXPECT_TRUE(send("sync_move_stop").ok);
    // The command only raises the flag that the run shares. The test holds the run itself, so the
    // answer came without waiting for it to end.
    EXPECT_TRUE(run->stop()->load());
}

}  // namespace
}  // namespace quorvane::emptied::testing
