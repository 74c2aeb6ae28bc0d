// The turn-on's shared steps: the device ids of a door and a joiner, the
// guards before an enrolment, the mint hook and the clean-ups after a stop.
#include "sync_client/turning_on/turn_on.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <quorvane_sync/backup.hpp>

#include "relay_routes.hpp"
#include "state/connections.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync/join_stash.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/turning_on/finish.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"

namespace quorvane::sync_client::testing {
namespace {

namespace candidate = sync::candidate;
using quorvane_sync::backup::Session;

// The fixture for these tests. Its helpers go straight to the candidate file beside the notebook,
// so a test can see what a step wrote without asking the code that wrote it.
class TurnOnTest : public SignedIn {
protected:
    // Uses EXPECT because an ASSERT can't return a value. A failed read marks the test as failed
    // and then looks like no entry, so callers dereference only after asserting that an entry is
    // there.
    std::optional<candidate::Candidate> entry() {
        auto read = candidate::entry(notebook->path(), kUser);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
    // Takes raw text rather than a parsed id, which lets a test plant an entry that doesn't parse.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void keep_candidate(const std::string& device) {
        ASSERT_TRUE(candidate::remember(notebook->path(), kUser, device));
    }
    static std::string read_all(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(TurnOnTest, enrolments_are_refused_by_the_notebooks_sync_standing_and_its_backup) {
    // One row of the table: `arrange` shapes a newly opened notebook, and `refusal` is the word
    // expected from it, with nullopt meaning the enrolment is admitted.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string_view> refusal;
    };
    // Reads `notebook` when it is called, not when the table is built, so it signs in whichever
    // notebook the loop has just opened.
    const auto signed_in = [this] { notebook->session()->set(Session::signed_in(account, "google", std::nullopt)); };
    const Case cases[] = {
        {"readable, never synced", [this] { install_identity(std::nullopt); }, std::nullopt},
        {"damaged tables",
         [this] {
             install_identity(std::nullopt);
             // Dropped after the identity went in, so the notebook has been set up and then lost
             // one of its sync tables. The standing answers this before the backup guard is asked.
             notebook->with_conn([](state::Connection& c) { ASSERT_TRUE(c.execute_batch("DROP TABLE sync_keyset")); });
         },
         "damaged"},
        {"refused at open", [this] { notebook->replace_engine_refusal(state::ResumeRefused::NoteRow); }, "unreadable"},
        {"signed out", [this] { notebook->session()->set(Session::signed_out()); }, "signIn"},
        {"synced before, unproven for this account",
         [&] {
             // The identity names a relay row, yet nothing ties that row to the signed-in account.
             // The guard therefore reports it as unproven, and the word becomes "needsStartOver".
             install_identity("relay-row-1");
             signed_in();
         },
         "needsStartOver"},
        {"the relay fell behind",
         [&] {
             install_identity(std::nullopt);
             signed_in();
             notebook->with_conn(
                 [](state::Connection& c) { ASSERT_TRUE(quorvane_sync::backup::mark_relay_behind(c)); });
         },
         "relayBehind"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A notebook of its own for each case.
        const auto folder = dir.path() / std::to_string(++n);
        // Arrangements such as a dropped table or a swapped engine refusal stay with their
        // notebook, so sharing one would let an earlier case decide a later answer.
        std::filesystem::create_directories(folder);
        auto opened = state::NotebookState::open(folder / "quorvane.db");
        ASSERT_TRUE(opened);
        notebook = std::move(*opened);
        c.arrange();
        EXPECT_EQ(turn_on::enrolment_refusal(*notebook), c.refusal);
    }
}

TEST_F(TurnOnTest, a_door_presents_the_engines_id_and_remembers_it_unless_a_relay_registered_it) {
    // A relay device in the sync row sends `door_device` down its early return: the engine's id
    // comes back, the candidate file is not touched and `fresh` stays false.
    install_identity("relay-row-1");
    auto registered = turn_on::door_device(*notebook, account);
    ASSERT_TRUE(registered) << registered.error().display();
    EXPECT_EQ(registered->device.text(), auth::DeviceId::parse(kThisDevice)->text());
    EXPECT_FALSE(registered->fresh);
    EXPECT_FALSE(entry()) << "a registered identity remembers nothing";

    // Clears only the relay device and keeps the engine and its id. The same notebook now counts
    // as installed but unregistered, so the second call has to give the same id and also record
    // it.
    notebook->with_conn([](state::Connection& c) { ASSERT_TRUE(quorvane_sync::store::cursor::clear_relay_device(c)); });
    auto installed = turn_on::door_device(*notebook, account);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->device.text(), registered->device.text());
    EXPECT_TRUE(installed->fresh) << "no candidate device was found";
    // Asserted before the next line dereferences the entry.
    ASSERT_TRUE(entry());
    EXPECT_EQ(entry()->device, installed->device.text());
}

TEST_F(TurnOnTest, without_an_engine_the_candidate_keeps_the_id_steady_across_retries) {
    // With no engine and no entry, the first call makes an id and remembers it. The second finds
    // that entry, so the id repeats and `fresh` turns false.
    auto first = turn_on::door_device(*notebook, account);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_TRUE(first->fresh);
    const std::string made = first->device.text();
    // In the 8-4-4-4-12 text form the version digit follows 8 digits, a hyphen, 4 digits and a
    // hyphen: 8 + 1 + 4 + 1 = 14, so it sits at index 14.
    EXPECT_EQ(made[14], '4') << "a version-4 id: " << made;
    auto again = turn_on::door_device(*notebook, account);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->device.text(), made);
    EXPECT_FALSE(again->fresh);
    auto joiner = turn_on::joining_device(*notebook, account);
    ASSERT_TRUE(joiner);
    EXPECT_EQ(joiner->text(), made);
}

TEST_F(TurnOnTest, a_kept_id_that_does_not_parse_stops_a_door_and_a_joiner) {
    auto none = turn_on::joining_device(*notebook, account);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), error::BridgeError::sync(turn_on::kNoJoiningDevice).display());

    // The same bad entry gives two different errors. A door reports that the kept id doesn't
    // parse, while a joiner treats it as no id at all and answers as it did with no entry.
    keep_candidate("not a device id");
    auto door = turn_on::door_device(*notebook, account);
    ASSERT_FALSE(door);
    EXPECT_EQ(door.error().display(), error::BridgeError::sync(turn_on::kKeptIdUnparsable).display());
    auto joiner = turn_on::joining_device(*notebook, account);
    ASSERT_FALSE(joiner);
    EXPECT_EQ(joiner.error().display(), error::BridgeError::sync(turn_on::kNoJoiningDevice).display());
    EXPECT_EQ(entry()->device, "not a device id") << "nothing overwrote it";
}

TEST_F(TurnOnTest, a_retired_id_is_filed_before_the_device_comes_back_under_a_new_one) {
    auto& relay = service.relay().model();
    auto fake = relay.account(kUser);
    const auto old_id = *auth::DeviceId::parse(kThisDevice);

    // The relay holds no keyset for the account yet, so the move stops at the fetch, after the old
    // id was filed and a new one remembered.
    auto nothing = turn_on::off_the_retired_id(*state, *notebook, account, fake, old_id);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().error.display(), error::BridgeError::sync(turn_on::kNoKeysetToComeBack).display());
    auto filed = auth::retired_device(slots(), account);
    ASSERT_TRUE(filed);
    EXPECT_EQ(*filed, old_id) << "filed even though the move stopped";

    // Clears what the stopped move filed, so the second move starts with nothing retired.
    ASSERT_TRUE(auth::drop_retired(slots(), account));
    FirstDevice first;
    // Enrols under the old id first, which gives the relay a keyset and this device a slot to come
    // back through. Both the result and the value inside it must be true.
    auto minted = enrol_with(Enrol{fake, slots(), account, old_id}, first);
    ASSERT_TRUE(minted && *minted);
    auto moved = turn_on::off_the_retired_id(*state, *notebook, account, fake, old_id);
    ASSERT_TRUE(moved) << moved.error().error.display();
    EXPECT_NE(moved->text(), old_id.text());
    EXPECT_EQ(entry()->device, moved->text()) << "the new id is the candidate";
    // The move must leave a device key behind as well as an id, because `off_the_retired_id` fails
    // without one.
    auto device_key = auth::load_device_key(slots(), account);
    ASSERT_TRUE(device_key);
    EXPECT_TRUE(device_key->has_value());
}

TEST_F(TurnOnTest, consent_must_still_stand) {
    // No marker has been written yet, so the first call must refuse with the "not driven" health
    // word and not with a general failure.
    auto withdrawn = turn_on::grant_stands(*notebook);
    ASSERT_FALSE(withdrawn);
    EXPECT_EQ(withdrawn.error().health, health::kNotDriven);
    EXPECT_EQ(withdrawn.error().error.display(), error::BridgeError::sync(kConsentWithdrawn).display());
    ASSERT_TRUE(sync::consent::grant(notebook->path()));
    EXPECT_TRUE(turn_on::grant_stands(*notebook));
}

TEST_F(TurnOnTest, the_mint_hook_holds_the_join_stashes_the_rows_once_and_owes_the_code) {
    const auto device = *auth::DeviceId::parse(kThisDevice);
    const auto stash = sync::join_stash::JoinStash::beside(notebook->path());
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "a stash already waits" : "no stash yet");
        if (waiting) {
            std::filesystem::create_directories(stash.folder());
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the hook looks for a waiting stash.
            std::ofstream(stash.file()) << "kept as it was";
        }
        const EntryTicket ticket = EntryTicket::take(*notebook, *state);
        // Declared inside the loop, so the join hold from one pass is released before the next
        // pass asks for its own.
        turn_on::Minting minting;
        auto hooked = turn_on::mint_hook(*state, *notebook, ticket, account, device, minting);
        ASSERT_TRUE(hooked) << hooked.error().display();
        EXPECT_TRUE(minting.began);
        EXPECT_TRUE(minting.hold.has_value());
        EXPECT_TRUE(stash.waits());
        if (waiting) {
            EXPECT_EQ(read_all(stash.file()), "kept as it was") << "a waiting stash is not rewritten";
        }
        ASSERT_TRUE(entry());
        EXPECT_EQ(entry()->device, device.text());
        EXPECT_TRUE(entry()->code_owed);
        ASSERT_TRUE(stash.remove());
    }
}

TEST_F(TurnOnTest, the_mint_hook_refuses_once_the_door_closed_or_a_sign_out_began_since_the_ticket) {
    for (const bool signing_out : {false, true}) {
        SCOPED_TRACE(signing_out ? "a sign-out began, the door still open" : "the door closed and opened again");
        // Taken before the door closes or the sign-out begins. A ticket taken afterwards would
        // describe the new state and would not be out of date.
        const EntryTicket ticket = EntryTicket::take(*notebook, *state);
        // Kept outside the branch so that the claim is still held while the hook runs and is let
        // go at the end of the pass.
        std::optional<decltype(state->claim_leaving(auth::LeavingKind::SigningOut))> leaving;
        if (signing_out) {
            leaving.emplace(state->claim_leaving(auth::LeavingKind::SigningOut));
            ASSERT_TRUE(*leaving);
        } else {
            // The closed door lives only until the end of this block, so the door is open again
            // when the hook runs. What refuses the hook is that the ticket belongs to the earlier
            // opening.
            auto door = notebook->close_door();
        }
        turn_on::Minting minting;
        auto hooked =
            turn_on::mint_hook(*state, *notebook, ticket, account, *auth::DeviceId::parse(kThisDevice), minting);
        ASSERT_FALSE(hooked);
        EXPECT_EQ(hooked.error().display(), error::BridgeError::busy(kLeavingOrEmptied).display());
        EXPECT_FALSE(minting.began);
        // In the sign-out pass the hook does get a hold before its second check fails, so this
        // shows that the hold was dropped and not handed over.
        EXPECT_FALSE(minting.hold) << "the join hold outlived the refusal";
        EXPECT_FALSE(entry()) << "nothing is recorded as minting";
    }
}

TEST_F(TurnOnTest, stops_clean_up_only_what_the_turn_on_or_the_door_wrote_itself) {
    keep_candidate(kThisDevice);
    // `true` means the turn-on began from this entry, so it stays. The same call with `false`
    // treats it as the turn-on's own and removes it.
    turn_on::refused_clean_up(*notebook, account, true);
    EXPECT_TRUE(entry()) << "the turn-on started from this entry";
    turn_on::refused_clean_up(*notebook, account, false);
    EXPECT_FALSE(entry());

    keep_candidate(kThisDevice);
    // The three calls take the conditions in turn: not fresh keeps the entry, fresh with a device
    // key keeps it too, and only fresh without a key forgets it.
    turn_on::door_stopped(*state, *notebook, account, false);
    EXPECT_TRUE(entry()) << "the door found this entry";
    // The key's bytes don't matter here, only that a device key is stored for the account.
    ASSERT_TRUE(auth::store_device_key(slots(), account, auth::DeviceKey::of(std::array<std::uint8_t, 32>{1})));
    turn_on::door_stopped(*state, *notebook, account, true);
    EXPECT_TRUE(entry()) << "a device key is held for it";
    ASSERT_TRUE(auth::delete_device_key(slots(), account));
    turn_on::door_stopped(*state, *notebook, account, true);
    EXPECT_FALSE(entry());
}

}  // namespace
}  // namespace quorvane::sync_client::testing
