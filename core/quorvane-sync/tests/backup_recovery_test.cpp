// The keyset proof, the recovery rewrap and the join preflight against the
// in-memory relay (the library never speaks a transport itself), with a hook
// in front of the keyset put where another device or a lost answer is played.
#include "quorvane_sync/backup/recovery.hpp"

#include <gtest/gtest.h>

#include <set>

#include "crypto_fixtures.hpp"
#include "fake_relay.hpp"
#include "backup/preflight.hpp"
#include "domain_labels.hpp"
#include "relay_hooks.hpp"
#include "relay_test_names.hpp"

namespace quorvane_sync::testing {
namespace {

using backup::BackupRefusal;
using crypto::keyset::Keyset;
using Kind = RelayError::Kind;
using Bytes = std::vector<std::uint8_t>;

// The same first byte gives the same key again, and different first bytes give keys that do not
// match.
DeviceKey device_key_of(std::uint8_t first) { return DeviceKey::of(counting32(first)); }
DeviceId rival_device() { return *DeviceId::parse("0ABC0000-1111-2222-3333-4444555566BB"); }

// Gives nothing if either layer of the error is of another kind, so comparing with an empty
// optional also checks that the failure was not a refusal.
std::optional<BackupRefusal> refusal_in(const DriveError& error) {
    const auto* local = error.get_if<DriveError::Local>();
    if (!local) return std::nullopt;
    const auto* refused = local->error.get_if<SyncError::NotBackupAccount>();
    if (!refused) return std::nullopt;
    return refused->refusal;
}

std::optional<Kind> relay_kind(const DriveError& error) {
    const auto* relayed = error.get_if<DriveError::Relay>();
    if (!relayed) return std::nullopt;
    return relayed->error.kind;
}

// Holds an account whose keyset is already on the relay. Test setup writes directly through
// account_relay, while rewrap goes through hooked, so the hook and its put counter see only the
// puts of the code under test.
class KeysetOnRelay : public ::testing::Test {
public:
    ManualClock clock;
    // Members are built in the order they are declared, and each of relay, account_relay and
    // hooked is made from the one before it, so this order has to stay.
    FakeRelay relay{clock.source()};
    FakeAccountRelay account_relay = relay.account(fixture_account().text());
    HookedRelay hooked{account_relay};
    crypto::keyset::Created created = Keyset::create(fixture_account(), fixture_entropy());
    const AccountKey& account_key() const { return created.account_key; }
    DeviceKey device_key = device_key_of(0x40);
    Bytes entropy = [] {
        auto bytes = counting32(0x90);
        return Bytes(bytes.begin(), bytes.end());
    }();

    void SetUp() override {
        // The wrap is added before the upload; a keyset without it would be refused as a
        // KeyMismatch.
        created.keyset.add_device_wrap(account_key(), fixture_device(), device_key);
        put_stored(created.keyset);
    }
    void TearDown() override { EXPECT_EQ(relay.second_bodies(), 0u); }
    void put_stored(const Keyset& keyset) {
        const auto held = relay.keyset(fixture_account().text());
        // Expects whatever generation the relay holds now, or 0 when it holds none. The new
        // generation comes from the keyset itself, so the caller must have raised it.
        auto put = account_relay.put_keyset({keyset.generation, keyset.encode()}, held ? held->generation : 0);
        ASSERT_TRUE(put) << put.error().debug();
    }
    // Decodes a new copy on each call, so changing the result does not touch the relay.
    Keyset stored() const { return *Keyset::decode(relay.keyset(fixture_account().text())->body); }
    // Another device adds its wrap: the keyset moves on one generation.
    void rival_change() {
        Keyset keyset = stored();
        // Adding the wrap also raises the keyset's generation, so there is no separate increment
        // before the put.
        keyset.add_device_wrap(account_key(), rival_device(), device_key_of(0x70));
        put_stored(keyset);
    }
    // A view into the entropy member, valid only while that vector is neither resized nor
    // destroyed.
    std::span<const std::uint8_t, 32> entropy_span() const { return std::span<const std::uint8_t, 32>(entropy.data(), 32); }
    // The call fills attempts as it goes, so the caller has the wraps that were tried even when
    // the result is an error.
    backup::recovery::DriveResult<backup::recovery::Replaced> rewrap(std::vector<Bytes>& attempts) {
        return backup::recovery::rewrap_recovery(hooked, fixture_device(), fixture_account(), account_key(),
                                                 device_key, entropy_span(), attempts);
    }
    // The code an attempt number derives from the entropy.
    crypto::recovery::RecoveryCode code_of_attempt(int attempt) const {
        Bytes info(labels::kRecoveryAttempt.begin(), labels::kRecoveryAttempt.end());
        // The attempt number is the only part that changes, and it counts from 0: the third
        // attempt appends the byte 2. The same entropy therefore gives a different but repeatable
        // code for each attempt.
        info.push_back(static_cast<std::uint8_t>(attempt));
        const crypto::Key seed = crypto::hkdf32(entropy, {}, info);
        return crypto::recovery::RecoveryCode::derive(fixture_account(), seed.bytes());
    }
};

TEST_F(KeysetOnRelay, the_keyset_proof_refuses_what_this_device_cannot_vouch_for) {
    // Each case expects one kind of failure, and the loop compares all three fields, so an error
    // of the wrong kind fails as well.
    struct Case {
        const char* what;
        std::function<void(KeysetOnRelay&)> arrange;
        std::optional<BackupRefusal> refusal;
        std::optional<Kind> relay_failure;
        bool crypto_failure;
    };
    const Case cases[] = {
        {"a keyset of another account key",
         [](KeysetOnRelay& t) {
             auto other = Keyset::create(fixture_account(), *Entropy32::make(counting32(0x55)));
             other.keyset.generation = t.stored().generation + 1;
             // Uses this device's real key, so the wrap can be opened but yields a different
             // account key. The refusal has to come from comparing the account keys.
             other.keyset.add_device_wrap(other.account_key, fixture_device(), t.device_key);
             t.put_stored(other.keyset);
         },
         BackupRefusal::KeyMismatch, std::nullopt, false},
        {"a keyset without this device's wrap",
         [](KeysetOnRelay& t) {
             auto other = t.created.keyset;
             other.device_wraps.clear();
             other.generation = t.stored().generation + 1;
             t.put_stored(other);
         },
         BackupRefusal::KeyMismatch, std::nullopt, false},
        {"a bit flipped in this device's wrap",
         [](KeysetOnRelay& t) {
             auto flipped = t.stored();
             // Flips one bit and keeps the length, so the body still decodes and only this wrap
             // fails to open.
             flipped.device_wraps.front().sealed[20] ^= 0x01;
             flipped.generation += 1;
             t.put_stored(flipped);
         },
         BackupRefusal::KeyMismatch, std::nullopt, false},
        {"a truncated body",
         [](KeysetOnRelay& t) {
             Bytes body = t.stored().encode();
             body.resize(body.size() - 5);
             // Bypasses put_stored, which takes a Keyset and would encode it whole; a cut body can
             // only be sent as raw bytes.
             auto put = t.account_relay.put_keyset({t.stored().generation + 1, body}, t.stored().generation);
             ASSERT_TRUE(put);
         },
         std::nullopt, std::nullopt, true},
        {"sync closed at the relay",
         [](KeysetOnRelay& t) { t.relay.close_sync(fixture_account().text(), true); }, std::nullopt,
         Kind::SyncClosed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(*this);
        // Taken after the case has been arranged, so the later comparison shows that the proof
        // itself wrote nothing.
        const auto before = relay.keyset(fixture_account().text());
        const auto opened =
            backup::recovery::keyset_opening_to(account_relay, fixture_device(), device_key, account_key());
        ASSERT_FALSE(opened);
        EXPECT_EQ(refusal_in(opened.error()), c.refusal) << opened.error().debug();
        EXPECT_EQ(relay_kind(opened.error()), c.relay_failure);
        EXPECT_EQ(opened.error().is<DriveError::Crypto>(), c.crypto_failure);
        EXPECT_EQ(relay.keyset(fixture_account().text()), before);
        // Back to the account's own keyset for the next case.
        relay.close_sync(fixture_account().text(), false);
        Keyset own = created.keyset;
        const auto held = relay.keyset(fixture_account().text());
        // The saved keyset has an old generation by now, so it is set one above what the case left
        // on the relay.
        own.generation = (held ? held->generation : 0) + 1;
        put_stored(own);
    }
    const FakeAccountRelay empty = relay.account("7F1C2B3A-0000-4000-8000-0000000000B2");
    // An account with no keyset is refused in the same way as one with a foreign keyset.
    const auto none = backup::recovery::keyset_opening_to(empty, fixture_device(), device_key, account_key());
    ASSERT_FALSE(none);
    EXPECT_EQ(refusal_in(none.error()), BackupRefusal::KeyMismatch);

    // The same call succeeds once the account's keyset is back, so the refusals above came from
    // the arranged changes.
    const auto opened = backup::recovery::keyset_opening_to(account_relay, fixture_device(), device_key, account_key());
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_EQ(opened->generation, relay.keyset(fixture_account().text())->generation);
    EXPECT_EQ(opened->keyset, stored());
}

TEST_F(KeysetOnRelay, three_conflicts_in_a_row_fail_after_three_puts_of_three_wraps) {
    hooked.on_put = [this](const relay::SealedKeyset& keyset, std::uint64_t expect) {
        // The rival write lands after the keyset was read and before this put, so expect is one
        // generation behind and the relay refuses it. The write goes through account_relay, so it
        // neither calls this hook again nor adds to puts.
        rival_change();
        return hooked.inner().put_keyset(keyset, expect);
    };
    std::vector<Bytes> attempts;
    const auto replaced = rewrap(attempts);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(relay_kind(replaced.error()), Kind::GenerationConflict);
    // The conflict carries the generation the relay holds after the last rival change.
    EXPECT_EQ(replaced.error().get_if<DriveError::Relay>()->error.value, stored().generation);
    EXPECT_EQ(hooked.puts, 3);
    ASSERT_EQ(attempts.size(), 3u);
    // A set drops duplicates, so a size of three means that each attempt made a new wrap.
    EXPECT_EQ(std::set<Bytes>(attempts.begin(), attempts.end()).size(), 3u);
    // The account's own code still opens what the relay holds.
    EXPECT_EQ(stored().recovery_wrap, created.keyset.recovery_wrap);
    EXPECT_TRUE(stored().open_with_recovery(fixture_account(), created.code));
}

TEST_F(KeysetOnRelay, two_conflicts_then_a_stored_put_give_the_code_of_the_third_attempt) {
    int races = 2;
    hooked.on_put = [this, &races](const relay::SealedKeyset& keyset, std::uint64_t expect) {
        // The old value is tested: 2 and 1 let the rival in, 0 leaves the third put undisturbed.
        if (races-- > 0) rival_change();
        return hooked.inner().put_keyset(keyset, expect);
    };
    std::vector<Bytes> attempts;
    const std::uint64_t started_at = stored().generation;
    const auto replaced = rewrap(attempts);
    ASSERT_TRUE(replaced) << replaced.error().debug();
    // Attempts count from 0, so the third one has number 2.
    EXPECT_EQ(replaced->code, code_of_attempt(2));
    EXPECT_NE(replaced->code, code_of_attempt(0));
    ASSERT_EQ(replaced->wraps_before.size(), 3u);
    EXPECT_EQ(replaced->wraps_before.front(), created.keyset.recovery_wrap);
    EXPECT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts.back(), replaced->recovery_wrap);

    const Keyset now = stored();
    EXPECT_EQ(now.generation, started_at + 3);  // two rival changes and this one
    EXPECT_EQ(now.recovery_wrap, replaced->recovery_wrap);
    EXPECT_TRUE(now.open_with_recovery(fixture_account(), replaced->code));
    // The replaced code no longer opens the keyset, so a rewrap takes the old code out of use.
    EXPECT_FALSE(now.open_with_recovery(fixture_account(), created.code));
    // The rival's wrap survived the rewrap.
    EXPECT_EQ(now.device_wraps.size(), 2u);
}

TEST_F(KeysetOnRelay, a_keyset_at_the_generation_limit_is_never_put) {
    Keyset high = created.keyset;
    high.generation = backup::recovery::kGenerationLimit;
    put_stored(high);
    std::vector<Bytes> attempts;
    const auto replaced = rewrap(attempts);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message(), "relay: " + RelayError::malformed("the keyset's generation is at its limit").message());
    EXPECT_EQ(hooked.puts, 0);
    // The limit is noticed before a wrap is noted as tried, so the caller is not left with one
    // that was never sent.
    EXPECT_TRUE(attempts.empty());
    EXPECT_EQ(stored().generation, backup::recovery::kGenerationLimit);
}

TEST_F(KeysetOnRelay, a_put_whose_answer_was_lost_is_settled_by_reading_the_keyset_back) {
    struct Case {
        const char* what;
        RelayError lost;
        bool stored_first;
        bool succeeds;
    };
    // After a transport failure or an unavailable relay, the write may or may not have happened.
    // The keyset is read back: if it holds the attempted wrap the call succeeds, otherwise the
    // first error is returned. A rate limit counts as a real answer, so it is returned even though
    // this hook stored the wrap.
    const Case cases[] = {
        {"stored, then the transport failed", RelayError::transport("connection reset"), true, true},
        {"stored, then the relay was unavailable", RelayError::of(Kind::Unavailable), true, true},
        {"never stored, transport failed", RelayError::transport("connection refused"), false, false},
        {"never stored, unavailable", RelayError::of(Kind::Unavailable), false, false},
        {"stored, then rate limited: not a lost answer", RelayError::rate_limited(5), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hooked.on_put = [&](const relay::SealedKeyset& keyset, std::uint64_t expect) -> relay::RelayResult<std::uint64_t> {
            // Storing before failing plays a write that took effect while its answer never
            // arrived.
            if (c.stored_first) {
                auto put = hooked.inner().put_keyset(keyset, expect);
                EXPECT_TRUE(put);
            }
            return quorvane_support::fail(c.lost);
        };
        // Read anew for each case, because the cases share one relay and the successful ones have
        // changed the wrap.
        const Bytes before = stored().recovery_wrap;
        std::vector<Bytes> attempts;
        const auto replaced = rewrap(attempts);
        // A lost answer is settled with the wrap already sent; no second one is made.
        ASSERT_EQ(attempts.size(), 1u);
        EXPECT_EQ(replaced.has_value(), c.succeeds);
        if (replaced) {
            EXPECT_EQ(stored().recovery_wrap, replaced->recovery_wrap);
            EXPECT_TRUE(stored().open_with_recovery(fixture_account(), replaced->code));
        } else {
            EXPECT_EQ(relay_kind(replaced.error()), c.lost.kind);
            // In the rate-limited case the relay holds the new wrap although the call failed, and
            // attempts is where the caller can still find it.
            EXPECT_EQ(stored().recovery_wrap, c.stored_first ? attempts.front() : before);
        }
    }
}

TEST_F(KeysetOnRelay, preflight_counts_the_other_devices_against_the_limit) {
    // This device's row is registered first, so the relay counts it along with the others.
    const auto own = account_relay.register_device(Bytes{1});
    ASSERT_TRUE(own);
    struct Case {
        const char* what;
        std::uint32_t limit;
        int others;
        bool has_own_row;
        bool passes;
    };
    // The number of other devices must be below the limit: 0 < 0 fails, 0 < 1 and 1 < 2 pass, 2 <
    // 2 fails. In the third case the relay still has one row, but without knowing its own row the
    // device counts it as another's, and 1 < 1 fails.
    const Case cases[] = {
        {"limit 0, only this device", 0, 0, true, false},
        {"limit 1, only this device", 1, 0, true, true},
        {"limit 1, this device without its row", 1, 0, false, false},
        {"limit 2, one other", 2, 1, true, true},
        {"limit 2, two others", 2, 2, true, false},
    };
    // Kept across the cases, since rows are added and not removed. The cases must therefore be
    // listed with others never going down.
    int registered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto limits = relay.limits(fixture_account().text());
        // Raised for a moment so that the limit of the previous case does not block the
        // registrations; the limit under test is set after them.
        limits.device_limit = 16;
        relay.set_limits(fixture_account().text(), limits);
        for (; registered < c.others; ++registered) ASSERT_TRUE(account_relay.register_device(Bytes{2}));
        limits.device_limit = c.limit;
        relay.set_limits(fixture_account().text(), limits);
        const std::optional<std::string> row = c.has_own_row ? std::optional(own->value) : std::nullopt;
        const auto state = backup::preflight(account_relay, fixture_device(), account_key(), device_key, row);
        EXPECT_EQ(state.has_value(), c.passes);
        if (state) {
            EXPECT_EQ(state->device_limit, c.limit);
        } else {
            EXPECT_EQ(relay_kind(state.error()), Kind::DeviceLimit);
            // The error carries the limit itself, not the number of devices.
            EXPECT_EQ(state.error().get_if<DriveError::Relay>()->error.value, c.limit);
        }
    }
    // The relay is still at its limit of 2 with two other devices, yet the wrong account key gives
    // KeyMismatch, so the keyset proof decides before the device count does.
    const auto other_key = backup::preflight(account_relay, fixture_device(), fixture_key(0x33), device_key, own->value);
    ASSERT_FALSE(other_key);
    EXPECT_EQ(refusal_in(other_key.error()), BackupRefusal::KeyMismatch);
}

}  // namespace
}  // namespace quorvane_sync::testing
