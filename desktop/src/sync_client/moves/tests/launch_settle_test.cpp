// The launch repair of a move cut short, against each place a crash can
// leave the moving mark: before the switch, after it, and where the
// installed identity can't be told.
#include "sync_client/moves/launch_settle.hpp"

#include "auth/owed.hpp"
#include "auth/tests/session_fixture.hpp"
#include "diag/log.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"
#include "sync/move_marks.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::moves {
namespace {

namespace fs = std::filesystem;
namespace marks = sync::move_marks;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

constexpr const char* kSettleDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
// The identity a mark says was left. It is not installed in these tests, so a mark naming it looks
// like one from after the switch.
constexpr const char* kSettleLeft = "7C6B5A49-3827-4165-9473-8291A0B1C2D3";

// Lays out by hand the mark and stash files a crash would leave, runs the repair once, and checks
// the mark, the journal of owed work, the stash folder and the page callback.
class LaunchSettleTest : public auth::testing::SessionTest {
protected:
    std::unique_ptr<state::NotebookState> book;
    fs::path folder = dir.path() / "sync-join";
    int replaced = 0;
    bool mark_left_at_replace = false;
    std::size_t log_start = 0;

    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        diag::installed()->forget_counts_for_tests();
        log_start = log().size();
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        book = std::move(*opened);
        // Made up front so that tests can drop stash files into it directly.
        fs::create_directories(folder);
    }
    void TearDown() override { book.reset(); }
    static std::string log() { return read_file(diag::installed()->folder() / "diagnostic.log"); }
    std::string logged() const { return log().substr(log_start); }
    void install() {
        state::IdentityInstaller installer(kSettleDevice);
        ASSERT_TRUE(book->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return book->install_on_slot(slot, w, installer); }));
    }
    // Writes the mark and goes no further, as a move would that died right after it.
    void leave(const marks::Moving& mark) { ASSERT_TRUE(marks::start_moving(book->path(), mark)); }
    // The callback looks at the mark while the repair is still running; afterwards it is gone
    // whichever order the steps had, so the order can be seen only from in here.
    void settle() {
        settle_at_launch(*state, *book, [this] {
            ++replaced;
            mark_left_at_replace = marks::moving(book->path()).has_value();
        });
    }
};

TEST_F(LaunchSettleTest, WithoutAMarkOnlyTheSetAsideStashIsSettled) {
    // Holds a readable stash with no rows, so it can go back under its live name even without a
    // mark.
    write_file(folder / "join-stash.aside.none.json", R"({"version":1,"rows":[]})");
    settle();
    EXPECT_TRUE(fs::exists(folder / "join-stash.json"));
    EXPECT_FALSE(fs::exists(dir.path() / marks::kMarker));
    EXPECT_EQ(replaced, 0);
}

TEST_F(LaunchSettleTest, AMarkWhoseIdentityIsStillInstalledIsClearedWithoutTouchingTheJournal) {
    struct Case {
        bool store;
        const char* before;
    };
    // The order matters: install() lasts for the rest of the test, so the case with no identity
    // must go first. In both, the mark names what is installed now, "none" or the device, which
    // means the switch didn't happen.
    for (const Case c : {Case{false, "none"}, Case{true, kSettleDevice}}) {
        SCOPED_TRACE(c.before);
        if (c.store) install();
        write_file(folder / ("join-stash.aside." + std::string(c.before) + ".json"), R"({"version":1,"rows":[]})");
        // Account and row are filled in, so an empty journal below shows they were left unused,
        // not that there was nothing to record.
        leave({c.before, true, "acct", "row-7"});
        settle();
        EXPECT_FALSE(marks::moving(book->path()));
        EXPECT_TRUE(fs::exists(folder / "join-stash.json"));  // the stash set aside came back
        EXPECT_TRUE(owed->read().empty());
        EXPECT_FALSE(fs::exists(dir.path() / "leaving-owed"));
        EXPECT_EQ(replaced, 0);
        // Cleared so that the next round's check sees its own restored stash and not this one.
        fs::remove(folder / "join-stash.json");
    }
}

TEST_F(LaunchSettleTest, ASwitchedReplacingMoveIsFinishedWithTheIdentityItLeft) {
    // No identity is installed while the mark names one, and that difference tells the repair that
    // the switch took place.
    leave({kSettleLeft, true, "acct", "row-7"});  // the switch left no sync state behind
    write_file(folder / "join-stash.aside.other.json", "x");
    write_file(folder / "join-stash.unreadable-0.json", "{");
    settle();
    EXPECT_FALSE(marks::moving(book->path()));
    EXPECT_EQ(replaced, 1);
    EXPECT_TRUE(mark_left_at_replace);  // the page heard of it before the mark went
    const auto parts = owed->read();
    EXPECT_TRUE(parts.page_replaced);
    // Put together from the mark alone: its account, the identity before the switch, and the row.
    EXPECT_EQ(parts.retired, (auth::Retired{"acct", kSettleLeft, "row-7"}));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(LaunchSettleTest, ASwitchedMergeFromNoIdentityRecordsNoLeftIdentity) {
    install();
    // The mark says "none" and a device is installed, so the switch is done, but there is no
    // earlier identity to retire. The false marks a move that doesn't replace the notebook, so the
    // page isn't told.
    leave({"none", false, "acct", std::nullopt});
    write_file(folder / "join-stash.unreadable-0.json", "{");
    settle();
    EXPECT_FALSE(marks::moving(book->path()));
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(owed->read().empty());
    EXPECT_TRUE(fs::exists(folder / "join-stash.unreadable-0.json"));  // a merge keeps the copies
}

TEST_F(LaunchSettleTest, AnIdentityThatCantBeToldKeepsTheMarkForTheNextLaunch) {
    install();
    // Spoils the stored id after a proper install. It can't be compared with the mark's, so
    // neither undoing nor finishing would be justified, and the repair leaves things as they are.
    ASSERT_TRUE(book->with_conn(
        [](state::Connection& c) { return c.execute_batch("UPDATE sync_state SET deviceID = 'no uuid'").has_value(); }));
    leave({kSettleLeft, true, "acct", std::nullopt});
    settle();
    EXPECT_TRUE(marks::moving(book->path()));
    EXPECT_EQ(replaced, 0);
    EXPECT_TRUE(owed->read().empty());
}

TEST_F(LaunchSettleTest, AJournalThatCantBeWrittenIsLoggedAndTheCommitStillFinishes) {
    leave({kSettleLeft, true, "acct", std::nullopt});
    // A folder with something in it stands where the journal file belongs, so the file can't be
    // written there.
    fs::create_directories(dir.path() / "leaving-owed" / "in-the-way");
    settle();
    // The page's half and the left identity are recorded separately, so each failed write gives
    // its own warning.
    EXPECT_NE(logged().find("WARN sync.pages_half_isnt_marked"), std::string::npos) << logged();
    EXPECT_NE(logged().find("WARN sync.left_id_isnt_kept"), std::string::npos) << logged();
    EXPECT_EQ(replaced, 1);
    // The mark goes even though nothing was recorded, so the next launch won't repeat the repair.
    EXPECT_FALSE(marks::moving(book->path()));
}

}  // namespace
}  // namespace quorvane::sync_client::moves
