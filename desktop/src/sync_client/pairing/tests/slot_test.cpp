// The pairing slot and the attempts: admission, storing, the cancels, the
// expiry, the poll of either side and the refusal check, against the
// service fake's relay (its sessions and its count of cancels).
#include "sync_client/pairing/slot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "relay_routes.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"

namespace quorvane::sync_client::testing {
namespace {

using quorvane_sync::pairing::Authorizing;
using quorvane_sync::pairing::Joining;
using quorvane_sync::relay::PairMode;

// Gives 32 bytes that count up from `first`: filled(0x11) runs from 0x11 to 0x30. Values past 0xFF
// wrap round to 0. Different starts give each side of a pairing its own entropy, the same on every
// run.
std::array<std::uint8_t, 32> filled(std::uint8_t first) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// The tests hold the slot's functions and the library's machines side by side. `fake` speaks to
// the relay's model directly, while functions given service.base() go through the HTTP client, and
// both see the same sessions.
class PairingSlotTest : public SignedIn {
protected:
    std::shared_ptr<SyncState> sync = std::make_shared<SyncState>();
    quorvane::testing::FakeRelay& relay = service.relay().model();
    quorvane::testing::FakeAccountRelay fake = relay.account(kUser);

    // Creates a session at the relay but leaves the slot alone; only store() puts the machine
    // there. This lets a test place a cancel or a newer start between the two.
    Joining start(PairMode mode) {
        auto joining = Joining::start(fake, mode, account, filled(0x11), "PC (Test 1)");
        EXPECT_TRUE(joining) << (joining ? "" : joining.error().debug());
        return std::move(*joining);
    }
    // Answers whichever session is open at the relay, so one has to be started first. `scanned` is
    // the secret from a QR payload and stays empty for digits.
    Authorizing authorize(const std::optional<std::array<std::uint8_t, 16>>& scanned = std::nullopt) {
        auto open = fake.open_session();
        EXPECT_TRUE(open && *open);
        auto authorizing = Authorizing::begin(fake, account, filled(0x61), **open, scanned,
                                              static_cast<std::int64_t>(now_ms()));
        EXPECT_TRUE(authorizing) << (authorizing ? "" : authorizing.error().debug());
        return std::move(*authorizing);
    }
    // Takes over the machine and passes it on to store_pairing, so the caller's copy is moved from
    // whether the pairing is accepted or refused.
    PairingResult<void> store(std::uint64_t attempt, Joining joining) {
        return store_pairing(*state, *sync, service.base(), attempt, Pairing{JoiningPairing{std::move(joining), kUser}});
    }
    bool holds_a_pairing() {
        PairingLock lock = sync->pairing().lock_slot();
        return sync->pairing().slot().has_value();
    }
    std::uint64_t cancels() const { return relay.pair_cancels(kUser); }
};

// Matches the error's debug text exactly: PairingWord("expired") accepts Pairing("expired") and
// nothing longer.
MATCHER_P(PairingWord, word, "") { return arg.debug() == std::string("Pairing(\"") + word + "\")"; }

TEST_F(PairingSlotTest, a_cancelled_attempt_is_refused_and_the_next_one_goes_ahead) {
    auto first = admit_attempt(*sync, 5);
    ASSERT_TRUE(first);
    cancel_attempt(*sync, 5, *state, service.base());
    EXPECT_TRUE((*first)->load()) << "the cancelled attempt's requests stop";
    // Cancelling attempt 5 uses up every number to 5, so 4 and 0 are refused although they were
    // never admitted.
    for (std::uint64_t refused : {0u, 4u, 5u}) {
        auto again = admit_attempt(*sync, refused);
        ASSERT_FALSE(again) << refused;
        EXPECT_THAT(again.error(), PairingWord("cancelled"));
    }
    auto next = admit_attempt(*sync, 6);
    ASSERT_TRUE(next);
    EXPECT_FALSE((*next)->load());
    // The old flag stays raised for requests that still hold it; sharing it with attempt 6 would
    // stop the new attempt at once.
    EXPECT_NE(*next, *first) << "a fresh flag for the new attempt";
    EXPECT_EQ(cancels(), 0u) << "nothing was stored, so nothing is cancelled at the relay";
}

TEST_F(PairingSlotTest, a_cancel_while_a_start_talks_to_the_relay_deletes_the_session_it_made) {
    auto flag = admit_attempt(*sync, 7);
    ASSERT_TRUE(flag);
    // The client is made before the cancel, as in a start that is already under way when the
    // person cancels.
    auto client = pair_client(*state, *sync, service.base());
    ASSERT_TRUE(client);
    auto joining = Joining::start(*client, PairMode::Sas, account, filled(0x11), "PC (Test 1)");
    ASSERT_TRUE(joining) << joining.error().debug();

    cancel_attempt(*sync, 7, *state, service.base());
    // The slot was still empty when the cancel came, so it had no session to delete. Storing has
    // to notice the cancelled attempt, refuse the machine and delete the session it made.
    auto stored = store(7, std::move(*joining));
    ASSERT_FALSE(stored);
    EXPECT_THAT(stored.error(), PairingWord("cancelled"));
    EXPECT_EQ(cancels(), 1u);
    EXPECT_FALSE(fake.open_session().value()) << "the session is gone at the relay";
    EXPECT_FALSE(holds_a_pairing());
}

TEST_F(PairingSlotTest, an_older_cancel_keeps_the_pairing_and_a_cancel_without_attempt_ends_everything) {
    ASSERT_TRUE(admit_attempt(*sync, 3));
    ASSERT_TRUE(store(3, start(PairMode::Sas)));
    ASSERT_TRUE(holds_a_pairing());

    // Attempt 2 is below the holder's 3, so this late cancel belongs to an earlier try and must
    // not end the present pairing.
    cancel_attempt(*sync, 2, *state, service.base());
    EXPECT_TRUE(holds_a_pairing());
    EXPECT_EQ(cancels(), 0u);
    EXPECT_FALSE(admit_attempt(*sync, 2)) << "below the holder";

    // Begun before the cancel, so that there is a stop flag for it to raise.
    auto move = sync->moves().begin();
    ASSERT_TRUE(move);
    // Through the low seam, as the emptying calls it.
    install_pairing_cancel(sync, state, service.base());
    ASSERT_TRUE(static_cast<sync::DriveSeam&>(*sync).cancel_pairing());
    EXPECT_FALSE(holds_a_pairing());
    EXPECT_EQ(cancels(), 1u);
    EXPECT_TRUE(move->stop()->load()) << "the move under way is stopped";
    // A cancel without a number covers everything admitted so far: 3 is used up and 4 is the first
    // that may start.
    EXPECT_FALSE(admit_attempt(*sync, 3));
    EXPECT_TRUE(admit_attempt(*sync, 4));
}

TEST_F(PairingSlotTest, a_newer_start_overtakes_an_older_one_still_working) {
    ASSERT_TRUE(admit_attempt(*sync, 1));
    Joining older = start(PairMode::Sas);
    // Admitting attempt 2 is what overtakes attempt 1, although the older machine has already made
    // its session.
    ASSERT_TRUE(admit_attempt(*sync, 2));
    ASSERT_TRUE(store(2, start(PairMode::Sas)));
    // The late machine is refused, and its session is the one cancel counted below.
    auto late = store(1, std::move(older));
    ASSERT_FALSE(late);
    EXPECT_THAT(late.error(), PairingWord("cancelled"));
    EXPECT_TRUE(holds_a_pairing()) << "the newer pairing stays";
    EXPECT_EQ(cancels(), 1u);
}

TEST_F(PairingSlotTest, the_poll_shows_each_phase_of_a_short_code_pairing_on_both_sides) {
    EXPECT_THAT(poll_through(*sync, fake).error(), PairingWord("cancelled")) << "an empty slot";

    ASSERT_TRUE(admit_attempt(*sync, 1));
    ASSERT_TRUE(store(1, start(PairMode::Sas)));
    auto waiting = poll_through(*sync, fake);
    ASSERT_TRUE(waiting) << waiting.error().display();
    // The exact text pins the field names, their order and that empty values are written as null;
    // only the expiry is taken from the answer.
    EXPECT_EQ(to_json(*waiting).dump(),
              R"({"phase":"waiting","sas":null,"label":null,"expiresAtMs":)" +
                  std::to_string(waiting->expires_at_ms) + R"(,"joinerConfirmed":false})");

    // The other side, as a second device would hold it.
    SyncState other;
    Authorizing authorizing = authorize();
    // Read before the machine is moved into the slot below, after which it can no longer be asked.
    const auto expiry = authorizing.session().expires_at;
    {
        PairingLock lock = other.pairing().lock_slot();
        other.pairing().slot() = Pairing{AuthorizingPairing{std::move(authorizing), "PC (Test 1)", kUser, expiry}};
    }
    // One poll is enough to go from "waiting" to "confirm", because the authorizer has already
    // answered at the relay.
    auto joining = poll_through(*sync, fake);
    ASSERT_TRUE(joining) << joining.error().display();
    EXPECT_EQ(joining->phase, "confirm");
    ASSERT_TRUE(joining->sas);
    EXPECT_EQ(joining->sas->size(), 9u);
    // The space at index 4 splits the nine characters into four and four, the form in which people
    // compare them.
    EXPECT_EQ((*joining->sas)[4], ' ');
    EXPECT_FALSE(joining->label);

    auto authorizing_side = poll_through(other, fake);
    ASSERT_TRUE(authorizing_side) << authorizing_side.error().display();
    EXPECT_EQ(authorizing_side->phase, "confirm");
    EXPECT_EQ(authorizing_side->sas, joining->sas) << "both devices show the same digits";
    EXPECT_EQ(authorizing_side->label, "PC (Test 1)");
    EXPECT_EQ(authorizing_side->expires_at_ms, expiry);
    EXPECT_FALSE(authorizing_side->joiner_confirmed);

    {
        // The block lets the lock go before the next poll. The machine is confirmed directly,
        // without pair_confirm, so only the relay can tell the other side.
        PairingLock lock = sync->pairing().lock_slot();
        auto& held = std::get<JoiningPairing>(sync->pairing().slot()->side);
        ASSERT_TRUE(held.machine.confirm(fake, static_cast<std::int64_t>(now_ms())));
    }
    auto confirmed = poll_through(other, fake);
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(confirmed->joiner_confirmed);
}

TEST_F(PairingSlotTest, a_qr_pairing_never_asks_to_compare_digits) {
    ASSERT_TRUE(admit_attempt(*sync, 1));
    Joining joining = start(PairMode::Qr);
    const auto payload = joining.qr_payload()->encode();
    std::array<std::uint8_t, 16> secret{};
    // The secret is the last 16 bytes of the 37-byte payload: 37 - 21 = 16, just the size of the
    // array.
    std::copy(payload.begin() + 21, payload.end(), secret.begin());
    ASSERT_TRUE(store(1, std::move(joining)));
    Authorizing authorizing = authorize(secret);

    auto agreed = poll_through(*sync, fake);
    ASSERT_TRUE(agreed) << agreed.error().display();
    // The keys are agreed by now, yet the phase stays "waiting": a digit session would show
    // "confirm" here.
    EXPECT_EQ(agreed->phase, "waiting");
    EXPECT_FALSE(agreed->sas);
    ASSERT_TRUE(authorizing.peer_key(fake, static_cast<std::int64_t>(now_ms())));
    ASSERT_TRUE(authorizing.release(fake, AccountKey::of(filled(0x01)), account, static_cast<std::int64_t>(now_ms())));
    auto answered = poll_through(*sync, fake);
    ASSERT_TRUE(answered) << answered.error().display();
    // Once the key is released the joiner has only to accept it, and the phase goes straight to
    // "finishing" without a confirmation.
    EXPECT_EQ(answered->phase, "finishing");
    EXPECT_FALSE(answered->sas);
    EXPECT_FALSE(answered->joiner_confirmed);
}

TEST_F(PairingSlotTest, an_expired_session_empties_the_slot) {
    ASSERT_TRUE(admit_attempt(*sync, 1));
    Joining joining = start(PairMode::Sas);
    const auto expiry = joining.session().expires_at;
    ASSERT_TRUE(store(1, std::move(joining)));

    // Dropped by its expiry alone, the relay not asked.
    const auto calls = relay.calls(kUser);
    // The expiry itself already counts as expired: one millisecond before it the pairing stays, at
    // that very moment it is dropped.
    drop_if_expired(*sync, expiry - 1);
    EXPECT_TRUE(holds_a_pairing());
    drop_if_expired(*sync, expiry);
    EXPECT_FALSE(holds_a_pairing());
    EXPECT_EQ(relay.calls(kUser), calls);

    // A poll after the expiry answers it and leaves the slot empty.
    ASSERT_TRUE(admit_attempt(*sync, 2));
    Joining second = start(PairMode::Sas);
    const auto second_expiry = second.session().expires_at;
    ASSERT_TRUE(store(2, std::move(second)));
    // The time is passed in, so the test need not wait for the session to run out.
    auto late = poll_through(*sync, fake, second_expiry);
    ASSERT_FALSE(late);
    EXPECT_THAT(late.error(), PairingWord("expired"));
    EXPECT_FALSE(holds_a_pairing());
    // "expired" is answered once; after that the slot is empty and reads like one that never held
    // a pairing.
    EXPECT_THAT(poll_through(*sync, fake).error(), PairingWord("cancelled"));
}

TEST_F(PairingSlotTest, a_failure_the_pairing_can_outlive_keeps_it_in_the_slot) {
    ASSERT_TRUE(admit_attempt(*sync, 1));
    ASSERT_TRUE(store(1, start(PairMode::Sas)));
    // Too many attempts, with a wait longer than a request may last.
    service.relay().fault(quorvane::testing::RelayRoute::Session, quorvane::testing::RelayFault::status_of(429, "3600"));
    // Goes through the HTTP client, where the fault is set.
    auto limited = pair_poll(*state, *sync, service.base());
    ASSERT_FALSE(limited);
    EXPECT_THAT(limited.error(), PairingWord("rateLimited"));
    EXPECT_TRUE(holds_a_pairing());
    service.relay().clear_faults();
    // The poll works with the machine that was kept, without a new start.
    EXPECT_TRUE(pair_poll(*state, *sync, service.base()));
}

TEST_F(PairingSlotTest, the_backup_guard_decides_whether_a_readable_notebook_may_pair) {
    install_identity(std::nullopt);
    // An empty answer means there is no reason to refuse.
    EXPECT_EQ(pairing_refusal(*notebook), std::nullopt);
    // Only the session changes between the two checks, so being signed out is by itself enough for
    // a refusal.
    notebook->session()->set(quorvane_sync::backup::Session::signed_out());
    EXPECT_EQ(pairing_refusal(*notebook), error::PairFailure::SignedOut);
}

}  // namespace
}  // namespace quorvane::sync_client::testing
