/*
 * Runs settle_aside on an opened notebook and a folder of planted stash files, and judges it by
 * which files remain and what they hold. The installed identity decides which stash set aside may
 * return, so the first test pins what installed_id answers before the others rely on it. The rest
 * cover a stash coming back, a damaged identity, and an unreadable stash that is rebuilt only
 * under certain conditions. The last shows that a failure in one part does not stop the next.
 */
#include "sync_client/moves/settle_aside.hpp"

#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/join_stash.hpp"
#include "sync/tests/marker_fixture.hpp"
#include "sync_client/moves/installed_id.hpp"

namespace quorvane::sync_client::moves {
namespace {

namespace fs = std::filesystem;
using sync::join_stash::JoinStash;
using sync::join_stash::Rows;
using sync::testing::read_file;
using sync::testing::write_file;

constexpr const char* kAsideDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
// Well-formed JSON: its version is 2 where the stash that comes back below has 1, so the version
// and not the syntax makes it unreadable.
constexpr const char* kUnreadable = R"({"version":2,"rows":[]})";

class SettleAsideTest : public sync::testing::MarkerTest {
protected:
    std::unique_ptr<state::NotebookState> book;
    JoinStash stash = JoinStash::beside(notebook);
    void SetUp() override {
        MarkerTest::SetUp();
        auto opened = state::NotebookState::open(notebook);
        ASSERT_TRUE(opened) << opened.error().display();
        book = std::move(*opened);
        // The tests plant files straight into this folder, so it has to exist before the first
        // write.
        fs::create_directories(stash.folder());
    }
    void TearDown() override {
        // Drops the notebook first, so that the base teardown runs with it gone.
        book.reset();
        MarkerTest::TearDown();
    }
    void install() {
        state::IdentityInstaller installer(kAsideDevice);
        ASSERT_TRUE(book->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return book->install_on_slot(slot, w, installer); }));
    }
    // Needs install() first: the update works on the sync_state table, which a notebook without an
    // identity lacks.
    void damage_cursor() {
        ASSERT_TRUE(book->with_conn(
            [](state::Connection& c) { return c.execute_batch("UPDATE sync_state SET deviceID = 'no uuid'").has_value(); }));
    }
    // The key is part of the file name: for "none" this is join-stash.aside.none.json.
    fs::path aside(const std::string& key) const { return stash.folder() / ("join-stash.aside." + key + ".json"); }
    fs::path copy0() const { return stash.folder() / "join-stash.unreadable-0.json"; }
};

// "none" and an empty answer differ: "none" is a key a stash can be set aside under, while an
// empty answer matches no file at all.
TEST_F(SettleAsideTest, TheInstalledIdentityIsTheCursorsDeviceNoneWithoutOneAndUntoldWhenDamaged) {
    EXPECT_EQ(installed_id(*book), std::optional<std::string>("none"));
    install();
    EXPECT_EQ(installed_id(*book), std::optional<std::string>(kAsideDevice));
    damage_cursor();
    EXPECT_EQ(installed_id(*book), std::nullopt);
    // The writer's road gives the same answer as the reader's.
    EXPECT_EQ(book->with_conn([](state::Connection& c) { return installed_id_on(c); }), std::nullopt);
}

TEST_F(SettleAsideTest, TheStashSetAsideUnderTheInstalledIdentityComesBackAndOthersGo) {
    write_file(aside("none"), "{\"version\":1,\"rows\":[]}");
    write_file(aside(kAsideDevice), "other");
    settle_aside(*book);
    EXPECT_EQ(read_file(stash.file()), "{\"version\":1,\"rows\":[]}");
    EXPECT_FALSE(fs::exists(aside("none")));
    EXPECT_FALSE(fs::exists(aside(kAsideDevice)));

    // A live stash is never replaced by one set aside: the aside is the older copy.
    write_file(aside("none"), "older");
    settle_aside(*book);
    EXPECT_EQ(read_file(stash.file()), "{\"version\":1,\"rows\":[]}");
    EXPECT_TRUE(fs::exists(aside("none")));
    EXPECT_EQ(logged().find("WARN"), std::string::npos) << logged();
}

// With the identity untold nobody can say which file belongs here, so neither may be restored or
// removed.
TEST_F(SettleAsideTest, AnUntoldIdentityLeavesEveryStashSetAside) {
    install();
    damage_cursor();
    write_file(aside(kAsideDevice), "mine");
    write_file(aside("none"), "before");
    settle_aside(*book);
    EXPECT_TRUE(fs::exists(aside(kAsideDevice)));
    EXPECT_TRUE(fs::exists(aside("none")));
    EXPECT_FALSE(stash.is_pending());
}

TEST_F(SettleAsideTest, AnUnreadableStashIsRebuiltOnlyWithAStoreAndNoJoinHoldingIt) {
    write_file(stash.file(), kUnreadable);
    settle_aside(*book);  // no sync tables: nothing to rebuild for
    EXPECT_EQ(read_file(stash.file()), kUnreadable);
    EXPECT_FALSE(fs::exists(copy0()));

    install();
    {
        // The hold lasts to the end of this block. The same call right after it does rebuild, so
        // the hold alone is what kept the file as it was.
        auto hold = book->hold_join(book->door()->closings.load());
        ASSERT_TRUE(hold);
        settle_aside(*book);
        EXPECT_EQ(read_file(stash.file()), kUnreadable);
        EXPECT_FALSE(fs::exists(copy0()));
    }
    settle_aside(*book);
    // The unreadable text is kept as a numbered copy, and a stash that loads takes its place.
    EXPECT_EQ(read_file(copy0()), kUnreadable);
    auto rebuilt = stash.load();
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    ASSERT_TRUE(*rebuilt);
    std::lock_guard lock(book->door()->mutex);
    EXPECT_EQ(book->door()->joins, 0u);  // the hold ended with the rebuild
}

TEST_F(SettleAsideTest, ANotebookClosedForAnEmptyingKeepsItsUnreadableStash) {
    install();
    write_file(stash.file(), kUnreadable);
    // Kept in a variable so that what it holds lives through the settle_aside call.
    auto door = book->close_door();
    ASSERT_TRUE(door);
    settle_aside(*book);
    EXPECT_EQ(read_file(stash.file()), kUnreadable);
    EXPECT_FALSE(fs::exists(copy0()));
}

TEST_F(SettleAsideTest, AFailedSettlingIsLoggedAndTheRestStillRuns) {
    install();
    write_file(aside("other"), "other");
    write_file(stash.file(), kUnreadable);
    // The installed identity is kAsideDevice, so the stash under "other" is one that should go;
    // the fail point breaks that step, and the warning shows it.
    fail_point(1);
    settle_aside(*book);
    EXPECT_NE(logged().find("WARN sync.stash_set_aside_stays_for_now"), std::string::npos) << logged();
    EXPECT_EQ(read_file(copy0()), kUnreadable);  // the rebuild still ran
}

}  // namespace
}  // namespace quorvane::sync_client::moves
