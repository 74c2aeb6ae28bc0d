/*
 * Runs the question and both removals on a real notebook against a fake relay. A typical test
 * signs in and enrols through backed_up_here, adds notes, reads the count with question() and
 * passes a number to remove(). Results are checked where a removal leaves traces: the notes, the
 * stored session, the journal and the relay's device rows. The damaged tests break the sync tables
 * after that setup, because the setup itself needs them whole.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include <quorvane_support/faults.hpp>

#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/backup.hpp>

#include "dispatch/events.hpp"
#include "relay_routes.hpp"
#include "sync/consent.hpp"
#include "sync/direct_writes_owed.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/hub/join_path.hpp"
#include "sync_client/signing_out/empty_behind.hpp"
#include "sync_client/signing_out/removal.hpp"

#include "emptied/halves.hpp"
#include "emptied/host.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client::signing_out {
namespace {

using auth::testing::kUser;
using quorvane::testing::RelayFault;
using quorvane::testing::RelayRoute;
using quorvane_storage::domain::Timestamp;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::backup::Session;

const std::string kElsewhere = "11111111-2222-4333-8444-555555555555";
// Short bounds: each test that meets one holds the other side until after it.
const Limits kShort{Millis(200), Millis(200)};

// Wires a recording event sink into the host half, so tests can count the events an emptying
// sends. The default cycle does nothing, which keeps the counts as the test left them.
class SignOutRemoval : public testing::ClientTest {
protected:
    dispatch::StateRegistry registry;
    dispatch::RecordingEventSink events;
    // Built from the registry and the sink above, so it has to stay declared after them.
    emptied::Host host{registry, events, {}};
    const signing_out::HostHalf host_half = [this] { emptied::host_half(host); };
    CycleRun no_cycle = [](const States&) {};
    std::string row;

    void SetUp() override {
        ClientTest::SetUp();
        // Gives the account state the notebook's own session cell, since remove_with takes its
        // second reading through the account state and its first through the notebook.
        state->install_session_cell(notebook->session());
    }
    void TearDown() override {
        // Lets go of calls the fake relay still holds, as after a Hang fault, before the base
        // fixture is taken down.
        service.relay().release();
        ClientTest::TearDown();
    }
    // Signed in, `account`'s backup, registered at the fake relay.
    void backed_up_here(const std::string& account = kUser) {
        sign_in();
        install_engine();
        // The device is registered under kUser even when `account` is another one. The relay
        // therefore has a row that a removal for the other account must leave alone.
        auto registered = service.relay().model().account(kUser).register_device({});
        ASSERT_TRUE(registered);
        row = registered->value;
        enrol(row);
        bind_to(account);
    }
    void bind_to(const std::string& account) {
        auto bound = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::enrol(
                conn, Session::signed_in(*auth::AccountId::parse(account), "google", std::nullopt),
                Timestamp(std::chrono::seconds(1'772'000'000)));
        });
        ASSERT_TRUE(bound);
    }
    void add_notes(int n) {
        for (int i = 0; i < n; ++i) {
            char id[40];
            // Ids count from 1, so the first note ends in 000000000001, which the stash test
            // relies on. A second call writes the same ids again and adds no notes beyond the
            // larger of the two numbers.
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i + 1);
            ASSERT_TRUE(notebook->with_conn([&](state::Connection& c) {
                return quorvane_storage::repository::upsert(c, Entry::make(*Uuid::parse(id), "note", Timestamp{}))
                    .has_value();
            }));
        }
    }
    std::size_t notes() {
        return notebook->with_conn([](state::Connection& c) { return quorvane_storage::repository::all(c)->size(); });
    }
    SignOutQuestion question(const CycleRun& cycle, const Limits& limits = {}) {
        return asked(three(), cycle, limits);
    }
    // Passes the current epoch, so tests of a differing epoch call remove_with themselves.
    RemoveAnswer remove(std::uint64_t shown, const Limits& limits = {}) {
        return remove_with(three(), service.base(), state->session_epoch(), shown, host_half, no_cycle, limits);
    }
};

TEST_F(SignOutRemoval, the_question_asks_only_about_a_backup_that_holds_something) {
    sign_in();
    install_engine();
    bind_to(kElsewhere);
    // The binding alone is not enough: with no notes the answer is "none", and one note turns it
    // into "otherAccount" with removal offered.
    auto q = question(no_cycle);
    EXPECT_EQ(q.asks, "none");
    EXPECT_FALSE(q.offers_remove);

    add_notes(1);
    q = question(no_cycle);
    EXPECT_EQ(q.asks, "otherAccount");
    EXPECT_TRUE(q.offers_remove);
    EXPECT_FALSE(q.backs_up_here);
    // The 70 characters end inside the word "false". That pins the order and values of the first
    // three keys and leaves the later ones open.
    EXPECT_EQ(question_dto(q).dump().substr(0, 70),
              R"({"asks":"otherAccount","offersRemove":true,"backsUpToThisAccount":fals)");
}

// Rows of a join a move set aside while it ran are changes the backup
// does not hold: they are back in the stash, and counted, before the
// question is read.
TEST_F(SignOutRemoval, a_stash_an_interrupted_move_set_aside_counts_as_unbacked) {
    add_notes(2);
    const auto stash = sync::join_stash::JoinStash::beside(notebook->path());
    notebook->with_conn([&](state::Connection& c) {
        auto rows = join_path::rows(c, Timestamp{});
        ASSERT_TRUE(rows);
        // The stash keeps both notes while the notebook loses the first, so that note is then held
        // by the stash alone.
        ASSERT_TRUE(stash.save(*rows));
        ASSERT_TRUE(quorvane_storage::repository::remove(c, *Uuid::parse("00000000-0000-4000-8000-000000000001")));
    });
    backed_up_here();
    const std::uint64_t with_stash = question(no_cycle).unbacked_changes;
    ASSERT_TRUE(stash.set_aside("6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA"));
    ASSERT_FALSE(stash.is_pending());
    // Asking the question is itself what brings the stash back: it was not pending just above and
    // is pending just below.
    EXPECT_EQ(question(no_cycle).unbacked_changes, with_stash);
    EXPECT_TRUE(stash.is_pending());
    // One less than the count is enough to be asked again.
    EXPECT_EQ(remove(with_stash - 1).outcome, RemoveAnswer::Outcome::AskAgain);
}

TEST_F(SignOutRemoval, owed_direct_writes_never_offer_removal) {
    backed_up_here();
    add_notes(2);
    std::ofstream(sync::direct_writes::marker_beside(notebook->path())) << "owed\n";
    EXPECT_FALSE(question(no_cycle).offers_remove);
    // 100 is far above the two notes, so the refusal comes from the owed marker and not from the
    // count.
    EXPECT_EQ(remove(100).outcome, RemoveAnswer::Outcome::NotRemoved);
    EXPECT_EQ(notes(), 2u);
}

TEST_F(SignOutRemoval, more_changes_than_shown_ask_again_and_remove_nothing) {
    backed_up_here();
    add_notes(5);
    const std::uint64_t counted = question(no_cycle).unbacked_changes;
    // With a count of 0, `counted - 1` would wrap to the largest 64-bit number, and the removal
    // below would go ahead instead of asking again.
    ASSERT_GT(counted, 0u);

    const RemoveAnswer again = remove(counted - 1);
    ASSERT_EQ(again.outcome, RemoveAnswer::Outcome::AskAgain);
    EXPECT_EQ(again.question->unbacked_changes, counted);
    EXPECT_EQ(remove_dto(again)["question"]["unbackedChanges"], counted);
    EXPECT_EQ(notes(), 5u);
    EXPECT_TRUE(state->stored().has_value());

    // A shown number equal to the count is accepted. This second try also needs the first to have
    // given back its leaving claim; otherwise it would answer notRemoved.
    const RemoveAnswer gone = remove(counted);
    ASSERT_EQ(gone.outcome, RemoveAnswer::Outcome::Removed);
    EXPECT_EQ(gone.entries, 5u);
    EXPECT_TRUE(gone.signed_out);
    EXPECT_EQ(notes(), 0u);
    EXPECT_FALSE(state->stored().has_value());
    EXPECT_EQ(events.named(emptied::kEmptiedEvent).size(), 1u);

    // Nothing of the sign-out is owed; the identity it retired is, but not
    // its relay row, which the relay gave up.
    const auth::OwedParts owed_now = state->owed().read();
    EXPECT_FALSE(owed_now.emptying.has_value());
    EXPECT_FALSE(owed_now.leaving_session.has_value());
    EXPECT_TRUE(owed_now.page);
    ASSERT_TRUE(owed_now.retired.has_value());
    EXPECT_EQ(owed_now.retired->account, kUser);
    EXPECT_FALSE(owed_now.retired->left_row.has_value());
    EXPECT_TRUE(service.relay().model().device_rows(kUser).empty());
}

// The journal is written before each step that cannot be undone, in this
// order, and nowhere else.
TEST_F(SignOutRemoval, a_removal_writes_the_journal_around_each_step_in_order) {
    backed_up_here();
    add_notes(1);
    const auto log = dir.path() / "points.log";
    quorvane_support::faults::arm({std::nullopt, std::nullopt, 0, log.string()});
    const RemoveAnswer answer = remove(100);
    // Disarmed before the first assertion, so a failing one cannot leave the log armed for later
    // tests.
    quorvane_support::faults::disarm();
    ASSERT_EQ(answer.outcome, RemoveAnswer::Outcome::Removed);

    std::ifstream in(log);
    std::vector<std::string> sites;
    // Each log line is a number and a site name. Other sites are passed over, so only journal
    // writes and the steps of the sign-out are compared.
    for (std::string n, site; in >> n >> site;)
        if (site == "owed.update" || site.rfind("signing_out.", 0) == 0) sites.push_back(site);
    // The first three journal writes belong to empty_behind_the_door, the fourth to take_the_row
    // and the last to remove_with. No write comes before them, as there is no earlier retired
    // record to file.
    const std::vector<std::string> expected = {
        "owed.update",                // an emptying under way, the page owed its outcome
        "signing_out.notes_removed",  //
        "owed.update",                // committed, the identity retired, no cut-off notice
        "signing_out.committed",      //
        "signing_out.host_half",      //
        "owed.update",                // no emptying, the session still to sign out
        "signing_out.emptied",        //
        "owed.update",                // the relay row taken
        "signing_out.signed_out",     //
        "owed.update",                // the session signed out
    };
    EXPECT_EQ(sites, expected);
}

TEST_F(SignOutRemoval, an_older_epoch_or_a_join_hold_removes_nothing_and_leaves_the_door_open) {
    backed_up_here();
    add_notes(1);
    const std::uint64_t epoch = state->session_epoch();
    // The epochs are compared for equality, so a number one too high is refused just as an older
    // one is.
    EXPECT_EQ(remove_with(three(), service.base(), epoch + 1, 100, host_half, no_cycle).outcome, RemoveAnswer::Outcome::NotRemoved);

    {
        // The hold makes close_door_unless_joining give no door. It ends with this block, before
        // the write check below.
        auto hold = notebook->hold_join(0);
        ASSERT_TRUE(hold.has_value());
        EXPECT_EQ(remove(100).outcome, RemoveAnswer::Outcome::NotRemoved);
    }
    EXPECT_TRUE(notebook->write_if_open());
    EXPECT_EQ(notes(), 1u);
    EXPECT_TRUE(state->stored().has_value());
}

TEST_F(SignOutRemoval, a_relay_row_not_taken_in_time_stays_in_the_journal) {
    backed_up_here();
    add_notes(1);
    // The relay never answers the removal of the row, so the wait runs out after 200 ms. The notes
    // are gone by then, and the answer is still Removed.
    service.relay().fault(RelayRoute::RemoveDevice, RelayFault::of(RelayFault::Kind::Hang));
    const RemoveAnswer answer = remove(100, kShort);
    EXPECT_EQ(answer.outcome, RemoveAnswer::Outcome::Removed);
    const auto retired = state->owed().read().retired;
    ASSERT_TRUE(retired.has_value());
    EXPECT_EQ(retired->left_row, row);
}

TEST_F(SignOutRemoval, a_cycle_past_its_bound_does_not_hold_the_question) {
    backed_up_here();
    // Consent is one of the conditions for driving. Without this marker the cycle would not be
    // run, and `ran` would stay 0.
    std::ofstream(notebook->path().parent_path() / sync::consent::kMarker) << "yes\n";
    add_notes(1);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Captures by value, because the detached thread can still be running when the test's own
    // variables are gone.
    const CycleRun stuck = [released, ran](const States&) {
        ran->fetch_add(1);
        released.wait();
    };
    const SignOutQuestion q = question(stuck, kShort);
    EXPECT_EQ(q.asks, "thisAccount");
    EXPECT_EQ(ran->load(), 1);
    // Comes after the checks, which shows that the question was answered while the cycle was still
    // stuck.
    release->set_value();
}

TEST_F(SignOutRemoval, a_stop_between_the_emptying_and_the_sign_out_signs_out_at_the_next_start) {
    backed_up_here();
    add_notes(1);
    // Repeats by hand the part of remove_with up to the emptying and leaves out the sign-out,
    // which is the state a stop at that point leaves behind.
    std::optional<state::Door> door;
    {
        auto closed = notebook->close_door_unless_joining();
        ASSERT_TRUE(closed && *closed);
        door.emplace(std::move(**closed));
    }
    std::optional<HeldGate> gate(std::in_place, *sync);
    const auth::Emptying emptying{auth::EmptyKind::Remove, false, state->session_id(), std::nullopt};
    ASSERT_TRUE(empty_behind_the_door(state->owed(), *notebook, door, gate, emptying, host_half));
    ASSERT_EQ(state->owed().read().leaving_session, state->session_id());

    // The process stops here; the next start reads the journal afresh.
    auto next = make();
    EXPECT_FALSE(next->stored().has_value());
    EXPECT_FALSE(record().has_value());
    EXPECT_FALSE(state->owed().read().leaving_session.has_value());
}

class DamagedRemoval : public SignOutRemoval {
protected:
    void removes_damaged(bool elsewhere);
};

// Tables this version cannot read: part of the sync store is missing.
void damage(state::NotebookState& notebook) {
    notebook.with_conn([](state::Connection& c) {
        ASSERT_TRUE(c.execute_batch("DROP TABLE \"sync_keyset\"; DROP TABLE \"sync_outbox\""));
    });
    ASSERT_EQ(notebook.sync_standing(), state::SyncStanding::Damaged);
}

TEST_F(DamagedRemoval, a_readable_store_keeps_every_note) {
    backed_up_here();
    add_notes(2);
    // The standing is not damaged, so the call returns before it closes the door.
    EXPECT_EQ(damaged_remove_with(three(), service.base(), state->session_epoch(), host_half).outcome, RemoveAnswer::Outcome::NotRemoved);
    EXPECT_EQ(notes(), 2u);
}

// A damaged notebook of this account or, `elsewhere`, of another is
// emptied; the session stays, and only this account's row leaves the relay.
void DamagedRemoval::removes_damaged(bool elsewhere) {
    backed_up_here(elsewhere ? kElsewhere : kUser);
    add_notes(2);
    damage(*notebook);
    const RemoveAnswer answer = damaged_remove_with(three(), service.base(), state->session_epoch(), host_half);
    ASSERT_EQ(answer.outcome, RemoveAnswer::Outcome::Removed);
    EXPECT_EQ(remove_dto(answer).dump(), R"({"outcome":"removed","entries":2,"categories":0,"signedOut":false})");
    EXPECT_EQ(notes(), 0u);
    EXPECT_TRUE(state->stored().has_value());
    // With the backup bound elsewhere, the accounts differ and the relay is not called at all,
    // although it has a row for kUser.
    EXPECT_EQ(service.relay().calls(RelayRoute::RemoveDevice), elsewhere ? 0u : 1u);
    const auth::OwedParts owed_now = state->owed().read();
    EXPECT_FALSE(owed_now.emptying.has_value());
    EXPECT_FALSE(owed_now.leaving_session.has_value());
    ASSERT_TRUE(owed_now.retired.has_value());
    EXPECT_EQ(owed_now.retired->account, elsewhere ? kElsewhere : kUser);
    // The row is forgotten once the relay gave it up; for the other account it stays in the
    // journal.
    EXPECT_EQ(owed_now.retired->left_row.has_value(), elsewhere);
}

// A state table that lost its key cannot even be read for this device's
// row: the notes still go, and the identity the row names is retired under
// the account the binding still names, its relay row taken off.
TEST_F(DamagedRemoval, a_state_table_without_its_key_is_removed_all_the_same) {
    backed_up_here();
    add_notes(1);
    notebook->with_conn([](state::Connection& c) {
        // The binding is not touched, so the account can still be compared with the signed-in one,
        // and the row is taken off the relay.
        ASSERT_TRUE(c.execute_batch("ALTER TABLE \"sync_state\" RENAME COLUMN \"id\" TO \"lost\""));
    });
    ASSERT_EQ(notebook->sync_standing(), state::SyncStanding::Damaged);
    const RemoveAnswer answer = damaged_remove_with(three(), service.base(), state->session_epoch(), host_half);
    ASSERT_EQ(answer.outcome, RemoveAnswer::Outcome::Removed);
    EXPECT_EQ(notes(), 0u);
    // No row is left in the record, because the relay confirmed its removal; the account and the
    // device id remain.
    EXPECT_EQ(state->owed().read().retired, (auth::Retired{kUser, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA", std::nullopt}));
    EXPECT_TRUE(service.relay().model().device_rows(kUser).empty());
}

TEST_F(DamagedRemoval, this_accounts_damaged_backup_goes_with_its_relay_row) { removes_damaged(false); }
TEST_F(DamagedRemoval, another_accounts_damaged_backup_goes_without_touching_the_relay) { removes_damaged(true); }

}  // namespace
}  // namespace quorvane::sync_client::signing_out
