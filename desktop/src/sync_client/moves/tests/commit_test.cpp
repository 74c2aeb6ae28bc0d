// The commit against the service fake's relay: what it writes down before
// the switch and undoes when it can't go on, the replaced notebook told
// before the mark goes, and a landing after the session ended.
#include "sync_client/moves/tests/move_fixture.hpp"

#include "auth/key_slots.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/moves/installed_id.hpp"
#include "sync_client/moves/stoppable_relay.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/hub/pause.hpp"

namespace quorvane::sync_client::moves::testing {
namespace {

namespace fs = std::filesystem;
namespace marks = sync::move_marks;
using sync::join_stash::JoinStash;

class CommitTest : public MoveTest {
protected:
    JoinStash stash = JoinStash::beside(dir.path() / "quorvane.db");
    fs::path marks_file = dir.path() / marks::kMarker;

    // The keys of a keyset this door minted (the relay holds none before).
    Keys keys_for(Door& d) {
        const relay::HttpStepRelay steps(service.base());
        const auto sources = session_sources(*state, service.base(), d.ticket.epoch, steps);
        auto first = client();
        CodeSlot code;
        auto keys = d.key_step(first, sources, std::nullopt, code);
        EXPECT_TRUE(keys) << (keys ? "" : keys.error().outcome);
        EXPECT_TRUE(code);
        return std::move(*keys);
    }
    Committed commit(Door& d, const Keys& keys) {
        auto second = client();
        const StoppableRelay relay(second, d.stop);
        return d.commit(keys, relay, replaced_callback());
    }
    // A live stash of the notebook's rows.
    void stash_rows() {
        auto rows = notebook->with_conn([](state::Connection& c) { return join_path::rows(c, Timestamp{}); });
        ASSERT_TRUE(rows);
        ASSERT_TRUE(stash.save(*rows));
    }
    std::string before() { return installed_id(*notebook).value_or("?"); }
};

TEST_F(CommitTest, NothingIsWrittenWhenTheCommitCannotBegin) {
    foreign_notebook(2);
    stash_rows();
    const std::string identity = before();
    Door d = door(MoveKind::Merge);
    Keys keys = keys_for(d);

    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
    };
    const Case cases[] = {
        // A stop raised just before: nothing at all.
        {"stopped", [&] { d.stop->store(true); }, [&] { d.stop->store(false); }},
        // The mark can't be written: the stash comes back.
        {"the_mark_cannot_be_written", [&] { fs::create_directories(dir.path() / "sync-move-marks.tmp" / "x"); },
         [&] { fs::remove_all(dir.path() / "sync-move-marks.tmp"); }},
        // A stash set aside by an earlier move is still there beside a live one.
        {"an_earlier_aside",
         [&] {
             ASSERT_TRUE(stash.set_aside("EARLIER"));
             stash_rows();
         },
         [&] { ASSERT_TRUE(stash.delete_asides()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::size_t stops = logged_count("sync.move_stopped");
        Committed ended = commit(d, keys);
        ASSERT_TRUE(std::holds_alternative<Stop>(ended));
        if (std::string(c.name) == "stopped") {
            EXPECT_EQ(std::get<Stop>(ended), Stop::word(outcome::kStopped));
            EXPECT_EQ(logged_count("sync.move_stopped"), stops);
        } else {
            EXPECT_EQ(std::get<Stop>(ended), Stop::failed(failure::kOther));
            EXPECT_EQ(logged_count("sync.move_stopped"), stops + 1);
        }
        EXPECT_FALSE(fs::exists(marks_file)) << "no mark";
        EXPECT_TRUE(stash.waits()) << "the live stash is where it was";
        EXPECT_EQ(before(), identity) << "the notebook is unchanged";
        EXPECT_EQ(notes(), 2);
        c.undo();
    }
    EXPECT_TRUE(stash.moved_aside().empty());
}

TEST_F(CommitTest, AReplacingMoveDropsTheUnreadableCopiesAndTellsThePageBeforeTheMarkGoes) {
    Door d = door(MoveKind::NoNotesTurnOn);
    Keys keys = keys_for(d);
    fs::create_directories(stash.folder());
    quorvane::testing::write_file(stash.folder() / "join-stash.unreadable-0.json", "{\"version\":9}");
    Committed ended = commit(d, keys);
    ASSERT_TRUE(std::holds_alternative<Rebound>(ended))
        << (std::holds_alternative<Stop>(ended) ? std::get<Stop>(ended).outcome : "a drive error");
    EXPECT_EQ(replaced, 1);
    EXPECT_TRUE(marked_at_replace) << "the page is told while the mark still stands";
    EXPECT_TRUE(stash.aside().empty());
    EXPECT_FALSE(marks::moving(notebook->path()));
    EXPECT_EQ(installed_id(*notebook), keys.device);
    const auto owed = state->owed().read();
    EXPECT_FALSE(owed.retired) << "a notebook without an identity before retires none";
}

TEST_F(CommitTest, ALandingAfterTheSessionEndedKeepsTheSwitchAndDoesNothingMore) {
    foreign_notebook(1);
    ASSERT_TRUE(set_paused(notebook->path(), true));
    Door d = door(MoveKind::Merge);
    Keys keys = keys_for(d);
    Committed ended = commit(d, keys);
    ASSERT_TRUE(std::holds_alternative<Rebound>(ended));
    state->sign_out_locally();
    sign_in();
    auto second = client();
    const std::uint64_t generation = sync->runtime().generation;
    const std::uint64_t nudges = sync->nudges();
    d.land(keys, std::get<Rebound>(ended), StoppableRelay(second, d.stop));
    EXPECT_TRUE(is_paused(*notebook)) << "the landing did nothing";
    EXPECT_EQ(installed_id(*notebook), keys.device) << "the switch stands";
    EXPECT_EQ(sync->runtime().generation, generation) << "the drive loop's status was not settled";
    EXPECT_EQ(sync->nudges(), nudges);
}

// A notebook another account backed up whole, brought into this account:
// the account's notebook replaces it, the page hears of it while the mark
// still stands, and the identity it left goes to the keychain's left rows.
TEST_F(CommitTest, ABringInReplacesAFullyBackedUpNotebook) {
    sign_in_as(kForeign);
    add_notes(1);
    sync->launch_memory().note_consent(std::string(kForeign));  // agreed on the turn-on's consent screen
    auto on = enable_with(three(), service.base());
    ASSERT_TRUE(on) << on.error().display();
    ASSERT_EQ(on->outcome, "first") << on->failure.value_or("");
    const std::string left = installed_id(*notebook).value_or("");

    sign_in_as(auth::testing::kUser);
    fs::create_directories(stash.folder());
    quorvane::testing::write_file(stash.folder() / "join-stash.unreadable-0.json", "{\"version\":9}");
    const Json dto = run(MoveKind::BringIn);
    ASSERT_EQ(dto["outcome"], "done") << dto.dump();
    EXPECT_EQ(replaced, 1);
    EXPECT_TRUE(marked_at_replace) << "the page is told while the mark still stands";
    EXPECT_TRUE(stash.aside().empty()) << "the unreadable copies went";
    EXPECT_EQ(notes(), 0) << "the account's (empty) notebook replaced this one";
    EXPECT_EQ(dto["status"]["countsAsThisAccount"], true);
    EXPECT_NE(installed_id(*notebook), left);
    EXPECT_FALSE(state->owed().read().retired) << "the left identity was filed";
    auto rows = auth::left_rows(state->keychain(), *auth::AccountId::parse(kForeign));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u) << "the row the notebook left waits to be taken off its relay";
}

}  // namespace
}  // namespace quorvane::sync_client::moves::testing
