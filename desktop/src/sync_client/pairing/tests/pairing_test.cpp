// Pairing a second device into an account against the service fake's relay:
// two account states of one account, each with its own notebook and
// keychain, the first turned on, the second joining; a scripted device lock
// stands in for the desktop's prompt. A misbehaving authorizer is the sync
// library's own machine driven by hand on the fake relay.
#include "sync_client/pairing/pairing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include <quorvane_storage/repository.hpp>

#include <quorvane_support/base64.hpp>
#include <quorvane_sync/pairing.hpp>

#include "auth/key_slots.hpp"
#include "auth/keyring.hpp"
#include "dispatch/dispatcher.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync/consent.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/turning_on/enable.hpp"
#include "sync_client/pairing/commands.hpp"
#include "sync_client/hub/pause.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"
#include "sync_client/turning_on/turn_on.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::sync_client::testing {
namespace {

namespace fs = std::filesystem;
using quorvane_sync::pairing::Authorizing;
using quorvane_sync::relay::PairMode;

// Both devices use this one note id, so note_text can ask either notebook whether the same note
// arrived.
const char* const kNoteId = "0F8C2A54-3B7E-4D21-9A6C-1E5B7D3F9A20";

// Answers every check with `answer`, running `while_showing` first, as a
// prompt the person looks at would.
class PromptScript final : public LockCheck {
public:
    LockOutcome answer = LockOutcome::Confirmed;
    std::function<void()> while_showing;
    // Raised before while_showing runs, so a test that reads 0 knows the flow ended before any
    // prompt was shown.
    int asked = 0;

    // The cancel flag is read only after while_showing returns, so a callback that cancels the
    // attempt makes the answer Cancelled even while `answer` still says Confirmed. The purpose and
    // the text are ignored.
    LockOutcome confirm(LockPurpose, const std::string&, const std::atomic<bool>& cancel) override {
        ++asked;
        if (while_showing) while_showing();
        return cancel.load() ? LockOutcome::Cancelled : answer;
    }
};

std::string wire(const error::BridgeError& error) { return error.serialize().dump(); }
// Builds the text that wire() must return: word("lock", "cancelled") is
// {"kind":"lock","message":"cancelled"}. The json type sorts its keys, so the order of the fields
// does not matter, but an error that carries a further field does not equal such a word.
std::string word(const char* kind, const char* message) {
    return nlohmann::json{{"kind", kind}, {"message", message}}.dump();
}

// `state`, `sync` and `notebook` from the base fixture are the first device, the authorizer;
// `joiner` is the second. Both reach the same relay and the same account, but each has its own
// SyncState, hence its own pairing slot and its own attempt numbers.
class PairingTest : public ClientTest {
protected:
    Device joiner;
    PromptScript lock;
    // The relay's own model, used to set limits, look at the open session and count cancels
    // without going through the flows under test.
    quorvane::testing::FakeRelay& relay = service.relay().model();
    const AccountId account = *AccountId::parse(auth::testing::kUser);

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sign_in();
        ASSERT_TRUE(sync::consent::grant(notebook->path()));

        // A fatal assertion inside a helper leaves only that helper. The wrapper carries the
        // failure on, so SetUp ends as well and the test body does not run on a half-built joiner.
        ASSERT_NO_FATAL_FAILURE(bring_up(joiner));
    }

    // The joiner's counterpart of three(), which gives the first device's states.
    States joined() const { return States{joiner.notebook, joiner.sync, joiner.auth}; }
    // Gives the account a key that release() can hand on. A returned value is not enough here:
    // enable_with can return normally with another outcome, so the outcome is checked too and
    // `failure` is printed when it differs.
    void turn_on_first() {
        auto first = enable_with(three(), service.base());
        ASSERT_TRUE(first) << first.error().display();
        ASSERT_EQ(first->outcome, "first") << first->failure.value_or("");
    }
    PairingResult<PairSessionDto> begin(PairMode mode, std::uint64_t attempt) {
        return pair_begin_joining(joined(), service.base(), mode, attempt);
    }
    // A new LockGate wraps the shared `lock` on each call, so `asked` adds up over the whole test.
    PairingResult<PairProgressDto> authorize(std::uint64_t attempt) {
        return pair_authorize(three(), service.base(), attempt, LockGate(lock, std::nullopt));
    }
    // Takes the states of the side that polls, because both ends use the same call; the answer
    // depends on which half of a pairing that side's slot holds.
    PairingResult<PairProgressDto> poll(auth::AuthState& auth, SyncState& sync) {
        return pair_poll(auth, sync, service.base());
    }
    PairingResult<PairProgressDto> release() { return pair_release(three(), service.base()); }
    PairingResult<SyncEnableDto> accept() {
        return pair_accept(joined(), service.base());
    }
    // The slot is read under its lock, which is let go on return, so the next flow a test calls
    // can take it again.
    static bool holds_a_pairing(SyncState& sync) {
        PairingLock slot_lock = sync.pairing().lock_slot();
        return sync.pairing().slot().has_value();
    }
    // An unreadable keychain fails the test here; otherwise its empty answer would pass for "no
    // key stored" in the tests that expect none.
    std::optional<AccountKey> joiner_key() {
        auto read = auth::load_account_key(joiner.auth->keychain(), account);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
    // Empty both when the note is missing and when the read fails, so a test that expects text
    // fails in either case.
    static std::optional<std::string> note_text(state::NotebookState& notebook) {
        return notebook.with_conn([](state::Connection& conn) -> std::optional<std::string> {
            auto found = quorvane_storage::repository::fetch(conn, *quorvane_storage::domain::Uuid::parse(kNoteId));
            if (!found || !*found) return std::nullopt;
            return (*found)->text;
        });
    }
    // A digit session from the joiner's start to the authorizer's release.
    void released_to_the_joiner() {
        ASSERT_TRUE(begin(PairMode::Sas, 1));
        ASSERT_TRUE(authorize(1));
        // The joiner has to poll before it confirms: this poll takes in the authorizer's answer,
        // and without it pair_confirm answers mismatch.
        ASSERT_TRUE(poll(*joiner.auth, *joiner.sync));
        ASSERT_TRUE(poll(*state, *sync));
        ASSERT_TRUE(pair_confirm(*joiner.auth, *joiner.sync, service.base()));
        // The authorizer's last poll came before the joiner confirmed, so the release has to learn
        // of the confirmation by itself.
        auto released = release();
        ASSERT_TRUE(released) << released.error().display();
    }
    void note_before_joining(const std::string& text) {
        auto entry = quorvane_storage::repository::Entry::make(
            *quorvane_storage::domain::Uuid::parse(kNoteId), text,
            quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        ASSERT_TRUE(joiner.notebook->with_conn([&](state::Connection& conn) {
            return quorvane_storage::repository::upsert(conn, entry);
        }));
        // The person agreed that these notes go to the account.
        joiner.sync->launch_memory().note_consent(auth::testing::kUser);
    }
};

// Follows the whole exchange in order: begin, authorize, a poll on each side, confirm, release,
// accept. A release and an accept asked too early stand in between, to show that neither ends the
// pairing.
TEST_F(PairingTest, both_sides_show_the_same_digits_and_the_joiner_lands_with_its_notes) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    note_before_joining("written on the joiner");

    auto begun = begin(PairMode::Sas, 1);
    ASSERT_TRUE(begun) << begun.error().display();
    EXPECT_EQ(begun->mode, "sas");
    EXPECT_FALSE(begun->qr_payload);

    auto waiting = pair_waiting(*state, service.base());
    // Two layers are checked: the call worked, and it found a session. An account without an open
    // session gives a good result that holds nothing.
    ASSERT_TRUE(waiting && *waiting);
    EXPECT_EQ((*waiting)->session_id, begun->session_id);
    EXPECT_EQ((*waiting)->label, begun->label);

    auto authorized = authorize(1);
    ASSERT_TRUE(authorized) << authorized.error().display();
    EXPECT_EQ(authorized->phase, "waiting");
    EXPECT_EQ(authorized->label, begun->label);
    EXPECT_EQ(lock.asked, 1);

    auto joiner_sees = poll(*joiner.auth, *joiner.sync);
    ASSERT_TRUE(joiner_sees) << joiner_sees.error().display();
    auto authorizer_sees = poll(*state, *sync);
    ASSERT_TRUE(authorizer_sees) << authorizer_sees.error().display();
    EXPECT_EQ(joiner_sees->phase, "confirm");
    EXPECT_EQ(authorizer_sees->phase, "confirm");
    ASSERT_TRUE(joiner_sees->sas && authorizer_sees->sas);
    // Nine characters are two groups of four with a space between them.
    EXPECT_EQ(joiner_sees->sas->size(), 9u);
    EXPECT_EQ(*joiner_sees->sas, *authorizer_sees->sas);
    EXPECT_FALSE(authorizer_sees->joiner_confirmed);

    auto early = release();
    ASSERT_FALSE(early);
    EXPECT_EQ(wire(early.error()), word("pairing", "notConfirmedYet"));
    EXPECT_TRUE(holds_a_pairing(*sync)) << "the release may be asked again";
    // An accept before the release is a good result with the outcome "pending", not an error, so
    // the joiner can go on asking; no key is stored by it.
    auto pending = accept();
    ASSERT_TRUE(pending) << pending.error().display();
    EXPECT_EQ(pending->outcome, "pending");
    EXPECT_FALSE(joiner_key());

    auto confirmed = pair_confirm(*joiner.auth, *joiner.sync, service.base());
    ASSERT_TRUE(confirmed) << confirmed.error().display();
    EXPECT_EQ(confirmed->phase, "confirmed");
    // The authorizer's picture of the joiner is only as new as its last poll, so it takes another
    // one to see the confirmation.
    auto seen = poll(*state, *sync);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->joiner_confirmed);

    auto released = release();
    ASSERT_TRUE(released) << released.error().display();
    EXPECT_EQ(released->phase, "released");
    EXPECT_FALSE(holds_a_pairing(*sync));

    auto landed = accept();
    ASSERT_TRUE(landed) << landed.error().display();
    // The account was already turned on by the first device, so the joiner's landing counts as
    // "rejoined" and not as "first".
    EXPECT_EQ(landed->outcome, "rejoined");
    EXPECT_FALSE(holds_a_pairing(*joiner.sync));
    auto held = sync->keys().account_key(*state);
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(joiner_key(), **held) << "the joiner holds the account's own key";
    EXPECT_TRUE(turn_on::installed_device(*joiner.notebook)) << "the joiner landed";
    EXPECT_EQ(note_text(*joiner.notebook), "written on the joiner") << "its own notes stay";

    // Nothing drives the joiner's sync between its accept and this line, so the accept itself must
    // have sent the joiner's note for the first device to pull it here.
    auto pulled = product_steps(service.base()).drive(three());
    ASSERT_TRUE(pulled) << pulled.error().health;
    EXPECT_EQ(note_text(*notebook), "written on the joiner") << "and reach the first device";
}

TEST_F(PairingTest, an_accept_while_a_move_waits_for_the_key_hands_it_to_the_move) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    const std::string moving = "8D4E5F60-7182-4394-A5B6-C7D8E9FA0B1C";
    // The move is kept under the account and the joiner's current session epoch, the same pair
    // that moving_for is asked with below. It has to be there before the accept, which otherwise
    // lands the notebook itself.
    joiner.sync->moves().keep_join(MoveJoin{auth::testing::kUser, moving, joiner.auth->session_epoch(), false});
    ASSERT_NO_FATAL_FAILURE(released_to_the_joiner());

    auto accepted = accept();
    ASSERT_TRUE(accepted) << accepted.error().display();
    EXPECT_EQ(accepted->outcome, "moveKeyReady");
    EXPECT_TRUE(joiner_key());
    EXPECT_FALSE(turn_on::installed_device(*joiner.notebook)) << "the move lands the notebook, not the accept";
    // The accept leaves a candidate entry beside the joiner's notebook instead of an installed
    // device.
    auto candidate = sync::candidate::entry(joiner.notebook->path(), auth::testing::kUser);
    ASSERT_TRUE(candidate && *candidate);
    // Both sides of the comparison are in the library's own spelling of a device id, so upper or
    // lower case in the literal does not decide the test.
    EXPECT_EQ((*candidate)->device, quorvane_sync::DeviceId::parse(moving)->text()) << "under the move's device id";
    auto waiting = joiner.sync->moves().moving_for(auth::testing::kUser, joiner.auth->session_epoch());
    ASSERT_TRUE(waiting);
    // The move stays kept after the accept and is marked as opened, which tells it that the key
    // has come.
    EXPECT_TRUE(waiting->opened);
}

TEST_F(PairingTest, a_qr_session_carries_its_payload_and_is_not_authorized_here) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    auto begun = begin(PairMode::Qr, 1);
    ASSERT_TRUE(begun) << begun.error().display();
    ASSERT_TRUE(begun->qr_payload);
    // 37 bytes make twelve full groups of three and one byte over, so base64 needs 13 groups of
    // four characters: 52.
    EXPECT_EQ(begun->qr_payload->size(), 52u);
    auto bytes = quorvane_support::base64::decode(*begun->qr_payload);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 37u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "QVP1");
    EXPECT_EQ((*bytes)[4], 1u);
    std::ifstream in(diag::installed()->folder() / "diagnostic.log", std::ios::binary);
    // The whole log is read and searched for the payload in the very form the answer carried it.
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find(*begun->qr_payload), std::string::npos) << "the secret is in the answer only";

    // The refusal comes from the kind of session alone: this device has not scanned the payload,
    // so it can only answer a session that shows digits.
    auto authorized = authorize(1);
    ASSERT_FALSE(authorized);
    EXPECT_EQ(wire(authorized.error()), word("pairing", "needsDigits"));
    EXPECT_EQ(lock.asked, 0) << "no prompt for a session this device cannot answer";
    EXPECT_FALSE(holds_a_pairing(*sync));
    EXPECT_TRUE(holds_a_pairing(*joiner.sync)) << "the joiner may still offer digits";
}

TEST_F(PairingTest, cancelling_the_attempt_during_the_lock_prompt_stores_nothing) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    ASSERT_TRUE(begin(PairMode::Sas, 1));
    // The cancel runs inside the prompt, while authorize(4) is waiting for it. It names attempt 4,
    // the authorizer's own number; the joiner's attempt 1 belongs to another SyncState and is not
    // touched.
    lock.while_showing = [&] { cancel_attempt(*sync, 4, *state, service.base()); };
    auto authorized = authorize(4);
    ASSERT_FALSE(authorized);
    EXPECT_EQ(wire(authorized.error()), word("lock", "cancelled"));
    EXPECT_FALSE(holds_a_pairing(*sync));
    auto open = relay.account(auth::testing::kUser).open_session();
    // The joiner's session is still open at the relay: cancelling on this side before its key was
    // sent does not delete it.
    ASSERT_TRUE(open && *open);
    EXPECT_FALSE((*open)->pk_a) << "this device's key was never published";
}

TEST_F(PairingTest, a_full_account_answers_its_limit_before_any_session) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    auto limits = relay.limits(auth::testing::kUser);
    // The first device already takes the only place, so a limit of 1 makes the account full.
    limits.device_limit = 1;
    relay.set_limits(auth::testing::kUser, limits);

    auto begun = begin(PairMode::Sas, 1);
    ASSERT_FALSE(begun);
    // Compared as a whole object because this error also carries the limit, which word() has no
    // field for.
    EXPECT_EQ(begun.error().serialize(),
              nlohmann::json({{"kind", "pairing"}, {"message", "deviceLimit"}, {"limit", 1}}));
    auto open = relay.account(auth::testing::kUser).open_session();
    ASSERT_TRUE(open);
    EXPECT_FALSE(*open) << "no session was created";
}

TEST_F(PairingTest, confirming_the_digits_before_the_keys_are_agreed_answers_mismatch_and_keeps_the_pairing) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    ASSERT_TRUE(begin(PairMode::Sas, 1));
    // The joiner has not polled since it began and nobody has answered it, so there are no digits
    // that it could confirm.
    auto early = pair_confirm(*joiner.auth, *joiner.sync, service.base());
    ASSERT_FALSE(early);
    EXPECT_EQ(wire(early.error()), word("pairing", "mismatch"));
    EXPECT_TRUE(holds_a_pairing(*joiner.sync));

    // The same pairing goes on once the other device answered.
    ASSERT_TRUE(authorize(1));
    // This poll brings in the authorizer's key; after it the same confirm that was refused above
    // goes through.
    auto seen = poll(*joiner.auth, *joiner.sync);
    ASSERT_TRUE(seen) << seen.error().display();
    EXPECT_EQ(seen->phase, "confirm");
    auto confirmed = pair_confirm(*joiner.auth, *joiner.sync, service.base());
    ASSERT_TRUE(confirmed) << confirmed.error().display();
    EXPECT_EQ(confirmed->phase, "confirmed");
}

TEST_F(PairingTest, a_release_on_a_notebook_without_a_sync_engine_deletes_the_session) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    ASSERT_TRUE(begin(PairMode::Sas, 1));
    ASSERT_TRUE(authorize(1));
    ASSERT_TRUE(poll(*joiner.auth, *joiner.sync));
    ASSERT_TRUE(poll(*state, *sync));
    ASSERT_TRUE(pair_confirm(*joiner.auth, *joiner.sync, service.base()));
    // The engine went since the pairing began (the sync was removed).
    notebook->with_engine_slot([](sync::EngineSlot& slot, state::Connection&) { slot.reset(); });
    // Counted after the pairing steps, so a rise can only come from the release below.
    const auto cancels = relay.pair_cancels(auth::testing::kUser);

    auto released = release();
    ASSERT_FALSE(released);
    EXPECT_EQ(wire(released.error()), word("pairing", "notSetUpForBackup"));
    EXPECT_FALSE(holds_a_pairing(*sync));
    EXPECT_GT(relay.pair_cancels(auth::testing::kUser), cancels) << "the session is deleted at the relay";
    // The joiner learns of the deletion only by asking the relay, where a session that is gone
    // reads as expired.
    auto waited = accept();
    ASSERT_FALSE(waited);
    EXPECT_EQ(wire(waited.error()), word("pairing", "expired")) << "the joiner stops waiting";
    EXPECT_FALSE(joiner_key());
}

TEST_F(PairingTest, a_landing_that_fails_after_the_key_was_adopted_keeps_the_key) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    note_before_joining("written on the joiner");
    ASSERT_NO_FATAL_FAILURE(released_to_the_joiner());
    // The pause marker cannot be taken away: the landing fails past the
    // key's adoption.
    const auto marker = paused_marker_beside(joiner.notebook->path());
    // An entry inside makes the marker a directory that is not empty, which a plain remove refuses
    // to delete.
    fs::create_directories(marker / "held");
    auto accepted = accept();
    // Cleared before the first assertion, so a failing check leaves nothing behind and the later
    // enable_with does not run into the same marker.
    fs::remove_all(marker);
    ASSERT_FALSE(accepted);
    // A word of its own tells this case from a refused key: the pairing is over, but the key it
    // brought remains and no second pairing is needed.
    EXPECT_EQ(wire(accepted.error()), word("pairing", "keyKept"));
    auto held = sync->keys().account_key(*state);
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(joiner_key(), **held) << "the key stays stored";
    EXPECT_FALSE(holds_a_pairing(*joiner.sync));
    auto waiting = pair_waiting(*state, service.base());
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(*waiting);
    EXPECT_GE(relay.pair_cancels(auth::testing::kUser), 1u) << "the session is deleted at the relay";

    // Turning sync on later lands the joiner with the key it kept.
    auto again = enable_with(joiner.three(), service.base());
    ASSERT_TRUE(again) << again.error().display();
    // The outcome is "rejoined" without a new pairing, which shows that the stored key was enough.
    EXPECT_EQ(again->outcome, "rejoined") << again->failure.value_or("");
    EXPECT_EQ(note_text(*joiner.notebook), "written on the joiner");
}

// A misbehaving authorizer: the library's machine on the fake relay,
// answering the joiner's digit session with `key`.
class HostilePairingTest : public PairingTest {
protected:
    // Plays the authorizer up to its release without pair_authorize and pair_release, so no prompt
    // is asked and `key` can be one those flows would not send. The joiner's side runs through the
    // real commands, with the digits confirmed, so only the key itself is wrong when accept() is
    // called.
    void answer_with(const AccountKey& key) {
        auto begun = begin(PairMode::Sas, 1);
        ASSERT_TRUE(begun) << begun.error().display();
        quorvane::testing::FakeAccountRelay other = relay.account(auth::testing::kUser);
        auto open = other.open_session();
        ASSERT_TRUE(open && *open);
        std::array<std::uint8_t, 32> entropy{};
        entropy.fill(0x5A);
        // One moment is used for all of the machine's calls, so its session does not age during
        // the test.
        const auto now = static_cast<std::int64_t>(now_ms());
        // No scanned secret is passed, because the joiner began a digit session.
        auto machine = Authorizing::begin(other, account, entropy, **open, std::nullopt, now);
        ASSERT_TRUE(machine);
        // The joiner polls after the machine has begun, so that it has the machine's key before it
        // confirms.
        ASSERT_TRUE(poll(*joiner.auth, *joiner.sync));
        // The machine needs the joiner's key before it can release; an empty value would mean that
        // the joiner's key is not there yet.
        auto digits = machine->peer_key(other, now);
        ASSERT_TRUE(digits && *digits);
        ASSERT_TRUE(pair_confirm(*joiner.auth, *joiner.sync, service.base()));
        ASSERT_TRUE(machine->release(other, key, account, now));
    }
    // A refused key must leave no trace: none in the keychain, no device installed in the
    // notebook, no pairing in the slot and no session at the relay. The first assertion comes
    // before error() is read, which needs a failed answer.
    void expect_nothing_kept(const PairingResult<SyncEnableDto>& answer) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(wire(answer.error()), word("pairing", "mismatch"));
        EXPECT_FALSE(joiner_key()) << "no key stored";
        EXPECT_FALSE(turn_on::installed_device(*joiner.notebook));
        EXPECT_FALSE(holds_a_pairing(*joiner.sync));
        EXPECT_GE(relay.pair_cancels(auth::testing::kUser), 1u) << "the session is deleted";
    }
    // A fixed key that has no relation to the account's own.
    static AccountKey foreign_key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(0x77);
        return AccountKey::of(bytes);
    }
};

// The digits agreed and were confirmed, so they alone do not decide: accept() also tries the key
// on data the account already holds.
TEST_F(HostilePairingTest, a_key_that_does_not_open_the_accounts_data_is_refused) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    ASSERT_NO_FATAL_FAILURE(answer_with(foreign_key()));
    expect_nothing_kept(accept());
}

// Without turn_on_first a key can be neither proven nor disproven, and that counts as a mismatch,
// just like a wrong key.
TEST_F(HostilePairingTest, an_account_with_nothing_to_prove_a_key_against_takes_none) {
    // Nobody turned the account on: no manifest and no sealed label.
    ASSERT_NO_FATAL_FAILURE(answer_with(foreign_key()));
    expect_nothing_kept(accept());
}

TEST_F(PairingTest, a_pairing_started_for_another_account_goes_at_either_end) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    ASSERT_TRUE(begin(PairMode::Sas, 1));
    ASSERT_TRUE(authorize(1));
    // The person signed in to another account since each side started.
    for (SyncState* side : {sync.get(), joiner.sync.get()}) {
        // The lock ends with each turn of the loop, so release() and accept() can take it
        // afterwards. Either half of a pairing has an `account`, so one generic visitor rewrites
        // the authorizer's slot and the joiner's.
        PairingLock slot_lock = side->pairing().lock_slot();
        std::visit([](auto& held) { held.account = kOtherAccount; }, side->pairing().slot()->side);
    }
    auto released = release();
    ASSERT_FALSE(released);
    EXPECT_EQ(wire(released.error()), word("pairing", "notThisAccountsBackup"));
    EXPECT_FALSE(holds_a_pairing(*sync));
    // The same change is answered differently at each end: the authorizer names the account as the
    // reason, while the joiner is told that the pairing is cancelled. Both empty their slot.
    auto accepted = accept();
    ASSERT_FALSE(accepted);
    EXPECT_EQ(wire(accepted.error()), word("pairing", "cancelled"));
    EXPECT_FALSE(holds_a_pairing(*joiner.sync));
    EXPECT_FALSE(joiner_key());
}

TEST_F(PairingTest, a_cancelled_attempt_answers_nothing_more) {
    ASSERT_NO_FATAL_FAILURE(turn_on_first());
    ASSERT_TRUE(begin(PairMode::Sas, 2));
    cancel_attempt(*joiner.sync, 2, *joiner.auth, service.base());
    auto late = accept();
    ASSERT_FALSE(late);
    EXPECT_EQ(wire(late.error()), word("pairing", "cancelled"));
    auto waiting = pair_waiting(*state, service.base());
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(*waiting) << "the cancel deleted the session at the relay";
    // A cancelled number stays used up: attempt 2 cannot begin again, and a new try needs a higher
    // one.
    auto stale = begin(PairMode::Sas, 2);
    ASSERT_FALSE(stale);
    EXPECT_EQ(wire(stale.error()), word("pairing", "cancelled"));
    EXPECT_FALSE(joiner_key());
}

// The commands as the page calls them.
class PairingCommandTest : public ClientTest {
protected:
    // Members are built in the order they are declared, and the dispatcher is given references to
    // the registry and the event sink, so both have to stand before it.
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        sign_in();
        // The commands find their states through the registry, so these are put there before the
        // first send().
        states.manage(notebook);
        states.manage(sync);
        states.manage(state);
        ASSERT_TRUE(pairing::register_commands(dispatcher));
    }
    // Turns a command's reply into a return value. The promise is shared with the responder, so a
    // reply that comes after the wait was given up still finds it alive.
    dispatch::Reply send(const std::string& command, const std::string& payload) {
        auto promise = std::make_shared<std::promise<dispatch::Reply>>();
        auto reply = promise->get_future();
        dispatch::guarded(dispatcher, dispatch::Call{command, dispatch::Payload::json(payload), "main",
                                                     dispatch::Responder([promise](dispatch::Reply r) {
                                                         promise->set_value(std::move(r));
                                                     })});
        // A command that never answers fails the test after the limit instead of hanging it.
        // ADD_FAILURE is used because a fatal assertion cannot stand in a function that returns a
        // value.
        if (reply.wait_for(quorvane::testing::kWaitLimit) != std::future_status::ready) {
            ADD_FAILURE() << command << " was never answered";
            return {};
        }
        return reply.get();
    }
};

TEST_F(PairingCommandTest, arguments_are_checked_before_any_work) {
    // Taken before the bad calls, so an unchanged count shows that they were refused without
    // asking the relay.
    const auto calls = service.relay().model().calls(auth::testing::kUser);
    // Mode names are matched exactly: "QR" in capitals is refused just like an empty one.
    for (const char* mode : {"QR", ""}) {
        const auto reply = send("pair_begin", nlohmann::json{{"mode", mode}, {"attempt", 1}}.dump());
        ASSERT_FALSE(reply.ok) << mode;
        const auto error = nlohmann::json::parse(reply.json);
        EXPECT_EQ(error["kind"], "invalidArgument") << reply.json;
        EXPECT_NE(error["message"].get<std::string>().find("mode"), std::string::npos) << reply.json;
    }
    EXPECT_FALSE(send("pair_begin", R"({"mode":"sas"})").ok) << "the attempt is needed";
    EXPECT_EQ(service.relay().model().calls(auth::testing::kUser), calls) << "no relay request";

    // The attempt is optional here, unlike in pair_begin: a missing one, a null and a number are
    // all accepted, and a cancel with nothing to cancel still answers null.
    for (const char* payload : {"{}", R"({"attempt":null})", R"({"attempt":3})"}) {
        const auto reply = send("pair_cancel", payload);
        EXPECT_TRUE(reply.ok) << payload << " " << reply.json;
        EXPECT_EQ(reply.json, "null") << payload;
    }
    // No pairing was ever stored, and a poll of an empty slot answers "cancelled".
    const auto polled = send("pair_poll_session", "{}");
    ASSERT_FALSE(polled.ok);
    EXPECT_EQ(nlohmann::json::parse(polled.json), nlohmann::json::parse(word("pairing", "cancelled")));
}

}  // namespace
}  // namespace quorvane::sync_client::testing
