// Admitting a move against the notebook's backup, and the words a failed
// commit ends with.
#include "sync_client/moves/door.hpp"

#include <quorvane_storage/repository.hpp>

#include "auth/tests/session_fixture.hpp"
#include "diag/log.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include "sync/candidate.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/join_path.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::sync_client::moves {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::write_file;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::relay::RelayError;
using quorvane_sync::SyncError;
using quorvane_sync::relay::DriveError;

// Serves as the installed identity, as the device handed to needs_join, and as the candidate's id;
// it has to parse as a UUID.
constexpr const char* kDoorDevice = "5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
constexpr const char* kDoorNote = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

// Calls the door's steps one by one on a real notebook in a temp folder, without a relay, and
// judges them by the returned Stop, the join slot in sync, the files on disk and the number of
// stop records in the log.
class DoorTest : public auth::testing::SessionTest {
protected:
    std::unique_ptr<state::NotebookState> book;
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    // Derived from the same database path SetUp opens, so rows saved through it are the ones the
    // door finds.
    sync::join_stash::JoinStash stash = sync::join_stash::JoinStash::beside(dir.path() / "quorvane.db");
    // Size of the log when the test began; what lies before it belongs to earlier tests.
    std::size_t log_start = 0;

    // The log is shared by the whole process: the first test to get here installs it, and its
    // folder is static so that it outlives that test. Later tests append to the same file, which
    // is why log_start is taken anew each time.
    void SetUp() override {
        static quorvane::testing::TempFolder log_folder;
        if (!diag::installed()) diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        diag::installed()->forget_counts_for_tests();
        log_start = log().size();
        auto opened = state::NotebookState::open(dir.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        book = std::move(*opened);
    }
    // Closes the notebook while sync and the temp folder still exist.
    void TearDown() override { book.reset(); }
    static std::string log() { return read_file(diag::installed()->folder() / "diagnostic.log"); }
    // Counts occurrences of the record's name in this test's part of the log, moving on one
    // character after each hit. Records left by earlier tests are cut off by log_start.
    std::size_t stops_logged() const {
        const std::string text = log().substr(log_start);
        std::size_t n = 0;
        for (auto at = text.find("sync.move_stopped"); at != std::string::npos; at = text.find("sync.move_stopped", at + 1))
            ++n;
        return n;
    }
    // Doors are built anew but share state, sync and book, so what one leaves in the join slot or
    // on disk is there for the next. The default flag is made afresh for each call, so doors don't
    // share a stop unless a test passes one.
    Door door(MoveKind kind, Flag stop = fresh_flag()) {
        return Door{*state, *sync, *book, *quorvane_sync::AccountId::parse(auth::testing::kUser), EntryTicket{},
                    std::move(stop), kind, false};
    }
    // The fixed id lets a test remove this same note later.
    void add_note() {
        ASSERT_TRUE(book->with_conn([](state::Connection& c) {
            return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(kDoorNote), "x", Timestamp{}))
                .has_value();
        }));
    }
    // A failed assertion in here ends just this helper; the test is marked failed but its body
    // runs on.
    void install() {
        state::IdentityInstaller installer(kDoorDevice);
        ASSERT_TRUE(book->with_engine_slot(
            [&](sync::EngineSlot& slot, state::Connection& w) { return book->install_on_slot(slot, w, installer); }));
    }
};

TEST_F(DoorTest, AKindThatDoesNotFitTheBackupIsGoneWithoutALogRecord) {
    // A notebook never backed up is no other account's and its relay is not behind.
    for (MoveKind kind : {MoveKind::Merge, MoveKind::MergeBack}) {
        SCOPED_TRACE(std::string(wire_word(kind)));
        auto admitted = door(kind).admit();
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error(), Stop::word(outcome::kGone));
    }
    // Taken after the loop, so it covers both kinds.
    EXPECT_EQ(stops_logged(), 0u);
}

TEST_F(DoorTest, AReplacingKindWithNotesOfItsOwnFailsOnceLogged) {
    add_note();  // neither fully backed up nor without notes
    for (MoveKind kind : {MoveKind::BringIn, MoveKind::NoNotesTurnOn}) {
        SCOPED_TRACE(std::string(wire_word(kind)));
        // Read inside the loop because the count adds up: the first kind takes it from 0 to 1, the
        // second from 1 to 2.
        const std::size_t before = stops_logged();
        auto admitted = door(kind).admit();
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error(), Stop::failed(failure::kOther));
        EXPECT_EQ(stops_logged(), before + 1);
    }
}

TEST_F(DoorTest, ABringInIsRefusedWhileRowsWaitInAJoinAndAdmittedOnceNoneDo) {
    add_note();
    // Collected while the note is still in the notebook; after the removal below there would be no
    // row to save.
    auto rows = book->with_conn([](state::Connection& c) { return join_path::rows(c, Timestamp{}); });
    ASSERT_TRUE(rows);
    ASSERT_TRUE(stash.save(*rows));
    // With the note gone the notebook itself is no reason to refuse a replacing kind, so the
    // refusal that follows comes from the row waiting in the stash.
    ASSERT_TRUE(book->with_conn([](state::Connection& c) {
        return quorvane_storage::repository::remove(c, *Uuid::parse(kDoorNote)).has_value();
    }));
    install();
    auto refused = door(MoveKind::BringIn).admit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Stop::failed(failure::kOther));
    EXPECT_EQ(stops_logged(), 1u);

    // A stash this version can't read is kept aside and rebuilt from the
    // notebook, which holds nothing that waits.
    write_file(stash.file(), R"({"version":2,"rows":[]})");
    // Admitting has a side effect here: it moves the unreadable file aside. The other replacing
    // kind, tried last, therefore meets the stash as already rebuilt.
    EXPECT_TRUE(door(MoveKind::BringIn).admit());
    EXPECT_EQ(read_file(stash.folder() / "join-stash.unreadable-0.json"), R"({"version":2,"rows":[]})");
    EXPECT_TRUE(door(MoveKind::NoNotesTurnOn).admit());
}

TEST_F(DoorTest, AFailedCommitEndsWithTheWordThePersonCanActOn) {
    const DriveError carries = SyncError(SyncError::NotBackupAccount{quorvane_sync::backup::BackupRefusal::CarriesDeletions});
    struct Case {
        const char* name;
        DriveError error;
        bool stopped;
        Stop answer;
        // How many new sync.move_stopped records the case may add, not a running total.
        std::size_t logged;
    };
    const Stop other = Stop::failed(failure::kOther);
    // A raised flag wins over the error: the deletions and the offline error each appear twice,
    // and with the flag up both end as kStopped. A device limit of 5 is handed on as 5, while 0
    // gives no number to show and ends as plain "other", without a stop record. The corrupt error
    // has the same answer but is logged.
    const Case cases[] = {
        {"offline", RelayError::of(RelayError::Kind::Transport), false, Stop::failed(failure::kOffline), 0},
        {"closed", RelayError::of(RelayError::Kind::SyncClosed), false, Stop::failed(failure::kSyncClosed), 0},
        {"server", RelayError::of(RelayError::Kind::Unavailable), false, Stop::failed(failure::kServerFailed), 0},
        {"answers that make no sense", RelayError::malformed("a page without its cursor"), false,
         Stop::failed(failure::kServerFailed), 0},
        {"unauthorized", RelayError::of(RelayError::Kind::Unauthorized), false, Stop::word(outcome::kSignIn), 0},
        {"limit", RelayError::device_limit(5), false, Stop{outcome::kDeviceLimit, std::nullopt, 5u}, 0},
        {"no limit", RelayError::device_limit(0), false, other, 0},
        {"deletions", carries, false, Stop::failed(failure::kCarriesDeletions), 0},
        {"deletions, stopped", carries, true, Stop::word(outcome::kStopped), 0},
        {"offline, stopped", RelayError::of(RelayError::Kind::Transport), true, Stop::word(outcome::kStopped), 0},
        {"unexpected", SyncError::corrupt("x"), false, other, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = stops_logged();
        Flag flag = fresh_flag();
        // Set before said() runs, and on a flag of the case's own, so a stopped case can't colour
        // the next one.
        flag->store(c.stopped);
        EXPECT_EQ(door(MoveKind::Merge, flag).said(c.error), c.answer);
        EXPECT_EQ(stops_logged(), before + c.logged);
    }
    // The broken answer is noted in the log, never as a stop nobody expected.
    EXPECT_NE(log().substr(log_start).find("sync.move_met_a_broken_answer"), std::string::npos);
}

TEST_F(DoorTest, AMoveThatNeedsAJoinLeavesTheSlotForThePairingOnlyWhenThePersonStartedIt) {
    const std::string account = auth::testing::kUser;
    Door given = door(MoveKind::Merge);
    given.ticket.epoch = 7;
    EXPECT_EQ(given.needs_join(kDoorDevice), Stop::word(outcome::kNeedsJoin));
    // The slot is looked up by account and epoch together, so the ticket's 7 has to match.
    auto held = sync->moves().moving_for(account, 7);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->key, kDoorDevice);
    EXPECT_FALSE(held->opened);

    // Without a device id a fresh version-4 one is made.
    EXPECT_EQ(given.needs_join(std::nullopt), Stop::word(outcome::kNeedsJoin));
    // Same account and epoch as before: the second call replaced the slot's key instead of keeping
    // the first.
    held = sync->moves().moving_for(account, 7);
    ASSERT_TRUE(held);
    ASSERT_TRUE(quorvane_sync::DeviceId::parse(held->key));
    EXPECT_NE(held->key, kDoorDevice);
    // A UUID's text has 8 digits, a dash, 4 digits and a dash before its third group, so index 14
    // is that group's first digit, which holds the version.
    EXPECT_EQ(held->key[14], '4');

    Door automatic = door(MoveKind::MergeBack);
    automatic.automatic = true;
    // An epoch not used above, so the slot held for 7 can't be mistaken for one left by this door.
    automatic.ticket.epoch = 8;
    EXPECT_EQ(automatic.needs_join(kDoorDevice), Stop::word(outcome::kNeedsPerson));
    EXPECT_FALSE(sync->moves().moving_for(account, 8));

    Door no_entropy = door(MoveKind::Merge);
    no_entropy.ticket.epoch = 9;
    // Matters because no device id is given: one must be made, and without random bytes that fails
    // before a slot is held.
    const auth::RandomSource failing = [](std::span<std::uint8_t>) -> quorvane_support::Result<void, std::string> {
        return quorvane_support::fail(std::string("no entropy"));
    };
    EXPECT_EQ(no_entropy.needs_join(std::nullopt, failing), Stop::failed(failure::kOther));
    // The three answers above added no record; this one is from the failed random source.
    EXPECT_EQ(stops_logged(), 1u);
    EXPECT_FALSE(sync->moves().moving_for(account, 9));
}

TEST_F(DoorTest, AnOwedCodeIsMarkedUnsavedAndHandedBack) {
    const std::string account = auth::testing::kUser;
    // A minted candidate starts out owing its code, which is the state code_is_owed() works from.
    ASSERT_TRUE(sync::candidate::remember_minting(book->path(), account, kDoorDevice));
    door(MoveKind::Merge).code_is_owed();
    EXPECT_TRUE(sync::candidate::code_unsaved(book->path(), account));
    auto candidate = sync::candidate::entry(book->path(), account);
    ASSERT_TRUE(candidate);
    // The outer value says the read worked, the inner one that a candidate is on file: it stays
    // there, and its code has passed from owed to unsaved.
    ASSERT_TRUE(*candidate);
    EXPECT_FALSE((*candidate)->code_owed);
}

}  // namespace
}  // namespace quorvane::sync_client::moves
