// Regenerating the recovery code and releasing a pairing: admission on a real
// notebook, then the fenced relay work against the in-memory relay, with the
// account notices' records played by a recorder.
#include <gtest/gtest.h>

#include <chrono>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "quorvane_sync/backup/admission.hpp"
#include "quorvane_sync/backup/recovery.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"
#include "store_fixture.hpp"

namespace quorvane_sync::testing {
namespace {

using backup::BackupRefusal;
using backup::Session;
using backup::recovery::AccountNotes;
using backup::recovery::DriveResult;
using crypto::keyset::Keyset;
using Bytes = std::vector<std::uint8_t>;

const AccountId kOther = *AccountId::parse("7F1C2B3A-0000-4000-8000-0000000000B2");

// Plays the account notices and keeps what each call was given, so tests can compare it
// afterwards. The answers differ on purpose: recording an own wrap succeeds, the replaced event
// really goes to the relay and can fail there, and noting a release fails every time.
class RecordingNotes : public AccountNotes {
public:
    std::vector<Bytes> own_wraps;
    int kept = 0;
    std::vector<Bytes> events;
    std::vector<std::pair<relay::PairSessionId, std::int64_t>> releases;

    quorvane_support::Result<void, SyncError> saw_own_recovery(quorvane_storage::Connection&, const AccountId&,
                                                               std::span<const Bytes> wraps) override {
        own_wraps.insert(own_wraps.end(), wraps.begin(), wraps.end());
        return {};
    }
    void keep_newest_recovery(quorvane_storage::Connection&, const AccountId&, const AccountKey&,
                              const backup::recovery::Replaced&) override {
        ++kept;
    }
    // The wrap is recorded before the post, so one entry in events proves the post was tried even
    // when the relay turned it down. The relay's error is handed back as a DriveError, which
    // leaves the caller to decide whether it matters.
    DriveResult<void> replaced_event(const relay::SyncRelay& relay, quorvane_storage::Connection&, const AccountId&,
                                     const AccountKey&, std::span<const std::uint8_t> wrap) override {
        events.emplace_back(wrap.begin(), wrap.end());
        auto posted = relay.post_event(wrap);
        if (!posted) return quorvane_support::fail(DriveError(std::move(posted).error()));
        return {};
    }
    // Records the call and then fails, so a release that still succeeds shows that this error was
    // not passed on.
    quorvane_support::Result<void, SyncError> note_release(quorvane_storage::Connection&, const AccountId&,
                                                           const relay::PairSessionId& session,
                                                           std::int64_t at_ms) override {
        releases.emplace_back(session, at_ms);
        return quorvane_support::fail(SyncError::corrupt("the notice tables are damaged"));
    }
};

// An error of another kind gives nullopt, so comparing the result with an expected refusal fails
// instead of matching by accident.
std::optional<BackupRefusal> regen_refusal(const SyncError& error) {
    const auto* refused = error.get_if<SyncError::NotBackupAccount>();
    return refused ? std::optional(refused->refusal) : std::nullopt;
}

// A refusal reaches the drive wrapped as a local error and is unwrapped here first. A failure from
// the relay itself gives nullopt.
std::optional<BackupRefusal> regen_refusal(const DriveError& error) {
    const auto* local = error.get_if<DriveError::Local>();
    return local ? regen_refusal(local->error) : std::nullopt;
}

// A real notebook bound to the fixture account, with that account's keyset already on the
// in-memory relay. The order of the members matters, because C++ initialises them as declared:
// relay takes the clock, account_relay comes from relay, and hooked wraps account_relay.
class AccountKeyWork : public NotebookFile {
public:
    ManualClock clock;
    FakeRelay relay{clock.source()};
    FakeAccountRelay account_relay = relay.account(fixture_account().text());
    // Traffic sent through hooked is counted and can be replaced by a hook. Calls made straight on
    // account_relay, such as the upload in SetUp, are not counted, which is what lets a test
    // expect zero calls.
    HookedRelay hooked{account_relay};
    crypto::keyset::Created created = Keyset::create(fixture_account(), fixture_entropy());
    DeviceKey device_key = DeviceKey::of(counting32(0x40));
    std::array<std::uint8_t, 32> entropy = counting32(0x90);
    backup::recovery::SyncContext context{fixture_device(), std::make_shared<backup::SessionCell>()};
    RecordingNotes notes;

    void SetUp() override {
        NotebookFile::SetUp();
        // The device wrap has to be in the keyset before the next line encodes it, because the
        // relay receives that encoded body and would not see a wrap added later.
        created.keyset.add_device_wrap(created.account_key, fixture_device(), device_key);
        ASSERT_TRUE(account_relay.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
        const Session own = signed_in(fixture_account());
        ok(backup::bind(conn(), own, backup::BoundBy::Enrolled,
                        quorvane_storage::domain::Timestamp{std::chrono::seconds(1'700'000'000)}));
        // The binding in the notebook and the session in this cell are set separately. Tests later
        // change the cell alone, which leaves the notebook bound to the fixture account while the
        // host reports something else.
        context.cell->set(own);
    }
    void TearDown() override {
        // Nothing here pushes ops, so no op id may ever come with a second body.
        EXPECT_EQ(relay.second_bodies(), 0u);
        NotebookFile::TearDown();
    }
    static Session signed_in(const AccountId& account) { return Session::signed_in(account, "google", std::nullopt); }
    // Account, keys and entropy are the same on every call, so a different outcome comes from the
    // session, the relay's limits or a hook that the test has set.
    DriveResult<crypto::recovery::RecoveryCode> regenerate() {
        return backup::recovery::regenerate_recovery(context, conn(), hooked, notes, fixture_account(),
                                                     created.account_key, device_key, entropy);
    }
    // Decodes the relay's copy afresh on each call, so it shows the keyset as it is at that
    // moment. It relies on SetUp having stored one.
    Keyset stored() const { return *Keyset::decode(relay.keyset(fixture_account().text())->body); }
};

// Each case changes just the session. The refusal has to name the exact reason, since another
// account, a sign-out and a host that has not reported yet are told apart.
TEST_F(AccountKeyWork, regeneration_for_anyone_but_the_signed_in_bound_account_never_reaches_the_relay) {
    struct Case {
        const char* what;
        Session session;
        BackupRefusal refusal;
    };
    const Case cases[] = {
        {"another account signed in", signed_in(kOther), BackupRefusal::OtherAccount},
        {"signed out", Session::signed_out(), BackupRefusal::SignedOut},
        {"host has not said", Session{}, BackupRefusal::SessionUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        context.cell->set(c.session);
        const auto code = regenerate();
        ASSERT_FALSE(code);
        EXPECT_EQ(regen_refusal(code.error()), c.refusal);
    }
    // Checked after the loop, so the zero covers all three cases together. The two checks below
    // show that no wrap was recorded and that the relay still holds the keyset from SetUp.
    EXPECT_EQ(hooked.calls, 0);
    EXPECT_TRUE(notes.own_wraps.empty());
    EXPECT_EQ(stored(), created.keyset);
}

// Follows one regeneration through its results: the new code opens the stored keyset, both wraps
// are noted as this device's own, and the posted event carries the new wrap.
TEST_F(AccountKeyWork, a_regenerated_code_opens_the_stored_keyset_and_is_recorded_as_this_devices_own) {
    const auto code = regenerate();
    ASSERT_TRUE(code) << code.error().debug();
    EXPECT_TRUE(stored().open_with_recovery(fixture_account(), *code));
    // The code handed out when the keyset was created has to stop working, otherwise two recovery
    // codes would open the same account.
    EXPECT_FALSE(stored().open_with_recovery(fixture_account(), created.code));
    // The wrap it replaced, then the new one, last.
    EXPECT_EQ(notes.own_wraps, (std::vector<Bytes>{created.keyset.recovery_wrap, stored().recovery_wrap}));
    EXPECT_EQ(notes.kept, 1);
    EXPECT_EQ(relay.posted_events(fixture_account().text()), std::vector<Bytes>{stored().recovery_wrap});
}

// By the time the event is posted the new wrap is already stored. Turning the failed post into an
// error would withhold the one code that now opens the keyset for recovery, so the code has to
// come back regardless.
TEST_F(AccountKeyWork, a_failed_event_post_still_returns_the_code) {
    // The limits are read, changed in one field and written back, so the others keep their values.
    auto limits = relay.limits(fixture_account().text());
    limits.events = false;
    relay.set_limits(fixture_account().text(), limits);
    const auto code = regenerate();
    ASSERT_TRUE(code) << code.error().debug();
    EXPECT_EQ(notes.events.size(), 1u);
    EXPECT_TRUE(stored().open_with_recovery(fixture_account(), *code));
}

TEST_F(AccountKeyWork, a_sign_out_during_the_rewrap_ends_it_as_the_refusal_and_keeps_the_attempted_wrap) {
    // The hook answers in place of the relay, so nothing is stored, yet Unavailable leaves the
    // caller unsure whether the put arrived. That doubt is what makes it read the keyset back.
    hooked.on_put = [this](const relay::SealedKeyset&, std::uint64_t) -> relay::RelayResult<std::uint64_t> {
        context.cell->set(Session::signed_out());
        return quorvane_support::fail(RelayError::of(RelayError::Kind::Unavailable));
    };
    // The host signs out while the put is on its way; the read-back after the
    // lost answer meets the fence.
    const auto code = regenerate();
    ASSERT_FALSE(code);
    EXPECT_EQ(regen_refusal(code.error()), BackupRefusal::SignedOut);
    // The single entry is the attempted wrap and not the old one. It stays on record because a put
    // with a lost answer might have been stored, and the device must then recognise the wrap as
    // its own.
    ASSERT_EQ(notes.own_wraps.size(), 1u);
    EXPECT_NE(notes.own_wraps.front(), created.keyset.recovery_wrap);
    EXPECT_EQ(stored(), created.keyset);
    EXPECT_TRUE(notes.events.empty());
}

// Adds both ends of a pairing to the account fixture, with separate entropy for each end so that
// they do not start from the same bytes.
class PairReleaseWork : public AccountKeyWork {
public:
    std::array<std::uint8_t, 32> join_entropy = counting32(0x11);
    std::array<std::uint8_t, 32> auth_entropy = counting32(0x61);

    // A QR attempt agreed on both sides.
    std::pair<pairing::Joining, pairing::Authorizing> agreed() {
        // The order is fixed: the joining side opens the session, the authorizing side answers it
        // with the secret from the QR payload, and then the joining side can read its peer's key.
        // Failures throw because a gtest ASSERT needs a function returning void.
        auto joining = pairing::Joining::start(account_relay, pairing::PairMode::Qr, fixture_account(),
                                               join_entropy, "Laptop");
        if (!joining) throw std::runtime_error(joining.error().debug());
        const auto payload = joining->qr_payload()->encode();
        std::array<std::uint8_t, 16> secret{};
        // The secret is whatever follows the first 21 bytes of the payload. The copy relies on a
        // payload of exactly 37 bytes, 21 plus the 16 that the array holds.
        std::copy(payload.begin() + 21, payload.end(), secret.begin());
        auto authorizing = pairing::Authorizing::begin(account_relay, fixture_account(), auth_entropy,
                                                       joining->session(), secret, clock.now());
        if (!authorizing) throw std::runtime_error(authorizing.error().debug());
        if (!joining->peer_key(account_relay, clock.now())) throw std::runtime_error("no agreement");
        return {std::move(*joining), std::move(*authorizing)};
    }
    // Passes two relays: hooked comes first and account_relay second. A hook on the keyset fetch
    // can therefore fail the check while the pairing traffic keeps working.
    quorvane_support::Result<void, backup::recovery::PairReleaseError> release(pairing::Authorizing& authorizing,
                                                                              const AccountKey& key) {
        return backup::recovery::release_pairing(
            context, conn(), notes,
            {authorizing, hooked, account_relay, key, device_key, fixture_account(), clock.now()});
    }
};

// The recorder returns an error for the release notice, and the release is still a success: the
// key has been handed over and a missing notice cannot take it back.
TEST_F(PairReleaseWork, a_release_hands_the_key_over_and_a_failed_notice_record_is_dropped) {
    auto [joining, authorizing] = agreed();
    ASSERT_TRUE(release(authorizing, created.account_key));
    ASSERT_EQ(notes.releases.size(), 1u);
    EXPECT_EQ(notes.releases.front().first, joining.session().session_id);
    const auto accepted = joining.accept(account_relay, nullptr, clock.now());
    // Two layers are checked: the outer one says the call worked, the inner one says a key had
    // arrived.
    ASSERT_TRUE(accepted && *accepted);
    EXPECT_EQ((*accepted)->key, created.account_key);
}

// Three ways for the check before a release to fail. Whatever the cause, the joining side must
// find no key and the relay must hold nothing sealed for the session.
TEST_F(PairReleaseWork, a_release_the_keyset_check_refuses_sends_the_joining_device_nothing) {
    struct Case {
        const char* what;
        std::function<void(PairReleaseWork&)> arrange;
        bool key_mismatch;
        // Decides which error is expected. With a cause set, the failure must arrive as a pairing
        // error that carries it; without one, it must be a sync error holding the refusal.
        std::optional<RelayError::Kind> relay_cause;
        std::optional<BackupRefusal> refusal;
    };
    const Case cases[] = {
        {"relay unreachable",
         [](PairReleaseWork& t) {
             t.hooked.on_fetch_keyset = [] {
                 return relay::RelayResult<std::optional<relay::SealedKeyset>>(
                     quorvane_support::fail(RelayError::transport("connection refused")));
             };
         },
         false, RelayError::Kind::Transport, std::nullopt},
        {"a key this keyset does not open", [](PairReleaseWork&) {}, true, std::nullopt, BackupRefusal::KeyMismatch},
        {"another account signed in", [](PairReleaseWork& t) { t.context.cell->set(signed_in(kOther)); }, false,
         std::nullopt, BackupRefusal::OtherAccount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the hook and the session left by the previous case are
        // reset before the next pairing.
        hooked.on_fetch_keyset = nullptr;
        context.cell->set(signed_in(fixture_account()));
        // The pairing is completed before the case is arranged, so a failure can only come from
        // the release and not from the agreement.
        auto [joining, authorizing] = agreed();
        c.arrange(*this);
        const auto released = release(authorizing, c.key_mismatch ? fixture_key(0x07) : created.account_key);
        ASSERT_FALSE(released);
        if (c.relay_cause) {
            const auto* pairing_failure = released.error().get_if<backup::recovery::PairReleaseError::Pairing>();
            ASSERT_TRUE(pairing_failure);
            EXPECT_EQ(pairing_failure->error.kind, pairing::PairError::Kind::Relay);
            EXPECT_EQ(pairing_failure->error.relay.kind, *c.relay_cause);
        } else {
            const auto* sync_failure = released.error().get_if<backup::recovery::PairReleaseError::Sync>();
            ASSERT_TRUE(sync_failure);
            EXPECT_EQ(regen_refusal(sync_failure->error), c.refusal);
        }
        // The call itself succeeds and yields an empty optional, so the joining device is simply
        // still waiting. The next check confirms this from the relay's side.
        EXPECT_EQ(joining.accept(account_relay, nullptr, clock.now()).value(), std::nullopt);
        EXPECT_FALSE(relay.pair_session(fixture_account().text(), joining.session().session_id)->sealed);
        (void)joining.cancel(account_relay);
    }
    EXPECT_TRUE(notes.releases.empty());
}

}  // namespace
}  // namespace quorvane_sync::testing
