// Enrolment into the account keyset: the first keyset minted with its key in
// the keychain before the put, each answer a put can get (accepted, refused,
// lost on the way, raced by another device), the keys tried on a keyset that
// exists, recovery and a paired key. The relay is the in-memory one behind a
// scripted-fault relay (a real relay cannot be made to lose one answer), and
// the keychain the headless in-memory one, whose refusals a test injects.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <quorvane_sync/crypto.hpp>

#include "auth/key_slots.hpp"
#include "faulty_relay.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/turning_on/enrol.hpp"
#include "sync_client/hub/sync_state.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using quorvane::testing::Fault;
using quorvane::testing::FakeAccountRelay;
using quorvane::testing::FakeRelay;
using quorvane::testing::FaultyRelay;
using quorvane::testing::ManualClock;
using quorvane::testing::RelayOp;
using quorvane_sync::Entropy32;
using quorvane_sync::crypto::keyset::Keyset;
using shell::headless::KeychainOp;
using testing::kThisDevice;
using testing::kUser;
namespace sync_wire = quorvane_sync::relay;  // not "relay": the client has a relay namespace of its own
using RelayKind = sync_wire::RelayError::Kind;

// Plays two parts below: the second device on the account and, in the new-id test, the id this
// device has retired.
const std::string kOtherDevice = "7C8D9EAF-B0C1-42D3-94E5-F60718293A4B";

// Gives repeatable bytes that differ between seeds, since the first byte is the seed itself. The
// cast wraps the sum at 256: filled(3) starts 3, 10, 17, and filled(77) reaches 77 + 182 = 259 at
// index 26, stored as 3.
std::array<std::uint8_t, 32> filled(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Forwards every call and runs a look at the keyset just before each put
// reaches the relay: what the keychain holds at that moment.
class PutWatch final : public sync_wire::SyncRelay {
public:
    // Keeps a bare pointer, so the inner relay must outlive the watch. In the fixture it does,
    // because faulty is declared before watched and so is destroyed after it.
    explicit PutWatch(const sync_wire::SyncRelay& inner) : inner_(&inner) {}
    // May stay empty, and then puts pass through unwatched. Once set it runs until it is replaced,
    // also for a put that the fault relay behind it goes on to refuse.
    std::function<void(const sync_wire::SealedKeyset&)> before_put;

    sync_wire::RelayResult<std::uint64_t> put_keyset(const sync_wire::SealedKeyset& k, std::uint64_t g) const override {
        if (before_put) before_put(k);
        return inner_->put_keyset(k, g);
    }
    sync_wire::RelayResult<std::optional<sync_wire::SealedKeyset>> fetch_keyset() const override {
        return inner_->fetch_keyset();
    }
    sync_wire::RelayResult<std::uint64_t> push(const sync_wire::PushRequest& r) const override { return inner_->push(r); }
    sync_wire::RelayResult<sync_wire::PullResponse> pull(const sync_wire::PullRequest& r) const override { return inner_->pull(r); }
    sync_wire::RelayResult<std::vector<sync_wire::StagedChunk>> staged_snapshot_chunks(std::uint64_t g) const override {
        return inner_->staged_snapshot_chunks(g);
    }
    sync_wire::RelayResult<void> put_snapshot_chunk(std::uint64_t g, const sync_wire::SealedSnapshotChunk& c) const override {
        return inner_->put_snapshot_chunk(g, c);
    }
    sync_wire::RelayResult<std::uint64_t> commit_snapshot(const sync_wire::CommitSnapshotRequest& r) const override {
        return inner_->commit_snapshot(r);
    }
    sync_wire::RelayResult<std::optional<sync_wire::RelayManifest>> fetch_snapshot_manifest() const override {
        return inner_->fetch_snapshot_manifest();
    }
    sync_wire::RelayResult<sync_wire::SealedSnapshotChunk> fetch_snapshot_chunk(std::uint64_t g, std::uint32_t i) const override {
        return inner_->fetch_snapshot_chunk(g, i);
    }
    sync_wire::RelayResult<sync_wire::RelayDeviceId> register_device(std::span<const std::uint8_t> l) const override {
        return inner_->register_device(l);
    }
    sync_wire::RelayResult<std::vector<sync_wire::RelayDevice>> devices() const override { return inner_->devices(); }
    sync_wire::RelayResult<sync_wire::Removed> remove_device(const sync_wire::RelayDeviceId& d) const override {
        return inner_->remove_device(d);
    }
    sync_wire::RelayResult<sync_wire::RelayState> state() const override { return inner_->state(); }
    sync_wire::RelayResult<void> post_event(std::span<const std::uint8_t> e) const override { return inner_->post_event(e); }
    sync_wire::RelayResult<std::vector<sync_wire::Bytes>> events() const override { return inner_->events(); }

private:
    const sync_wire::SyncRelay* inner_;
};

// Calls under test go from watched through faulty and view to fake, so a put is looked at first,
// then meets a scripted fault, then reaches the account. The members must keep this order, as each
// layer is built from the one above it. Helpers that set a scene or check the outcome use view or
// fake directly, and so neither trigger the watch nor use up a scripted fault.
class EnrolTest : public testing::SignedIn {
protected:
    ManualClock clock;
    FakeRelay fake{clock.source()};
    FakeAccountRelay view = fake.account(kUser);
    FaultyRelay faulty{view, 11};
    PutWatch watched{faulty};
    const DeviceId device = *DeviceId::parse(kThisDevice);
    // Counts runs of the mint hook. gtest builds a new fixture for each test, so it starts at 0
    // there, but a test that enrols more than once sees the sum unless it resets it.
    int mints = 0;

    Enrol enrol() { return Enrol{watched, slots(), account, device}; }
    FirstDevice first() {
        FirstDevice hooks;
        hooks.mint = [this]() -> EnrolResult<void> {
            ++mints;
            return {};
        };
        // Refetches through view, past the fault relay, so a fault scripted on the put cannot
        // disturb the proof that follows it. Tests that need the refetch to fail replace this
        // hook.
        hooks.refetch = [this] { return view.fetch_keyset(); };
        return hooks;
    }

    DeviceKey held_key() { return DeviceKey::of(filled(3)); }
    // The assertion returns from this helper alone; the calling test is marked failed but runs on.
    void hold_key() { ASSERT_TRUE(auth::store_device_key(slots(), account, held_key())); }

    // The account's keyset as another device minted it, with a wrap for this
    // device under `key` when given; its account key.
    AccountKey other_device_minted(const std::optional<DeviceKey>& key) {
        // Fixed entropy makes the keyset repeatable. Its own recovery code is dropped here, so a
        // test that needs the code builds its keyset by hand instead.
        auto created = Keyset::create(account, *Entropy32::make(filled(40)));
        created.keyset.add_device_wrap(created.account_key, *DeviceId::parse(kOtherDevice), DeviceKey::of(filled(9)));
        // The wrap must be added before the next line encodes the keyset, or the relay would get a
        // body without it. With no key given, this device has no wrap and can open nothing.
        if (key) created.keyset.add_device_wrap(created.account_key, device, *key);
        EXPECT_TRUE(view.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
        return created.account_key;
    }

    // Reads the relay's stored keyset past the watch and the faults. Call it only where a keyset
    // is known to have landed, since both the lookup and the decode are dereferenced.
    Keyset landed() {
        auto sealed = fake.keyset(kUser);
        EXPECT_TRUE(sealed);
        return *Keyset::decode(sealed->body);
    }
    // The outer dereference takes the keychain's answer and the optional inside says whether a key
    // is stored. A test with a refusal injected for this read must clear it before calling.
    std::optional<DeviceKey> device_slot() { return *auth::load_device_key(slots(), account); }
    std::optional<AccountKey> account_slot() { return *auth::load_account_key(slots(), account); }
    std::size_t minting_kept() { return auth::minting_keys(slots(), account)->size(); }

    // Whether a key the keychain holds for this device opens `sealed`.
    bool keychain_opens(const sync_wire::SealedKeyset& sealed) {
        // Tries the device slot first and then the minting keys, because a key not yet proved by a
        // landed keyset may sit in either place. A body that does not decode counts as not opened.
        auto keyset = Keyset::decode(sealed.body);
        if (!keyset) return false;
        if (auto key = device_slot(); key && keyset->open_with_device(device, *key)) return true;
        auto minting = auth::minting_keys(slots(), account);
        for (const auto& key : *minting)
            if (keyset->open_with_device(device, key)) return true;
        return false;
    }
};

TEST_F(EnrolTest, a_first_keyset_is_minted_with_its_key_kept_before_the_put_and_its_code_answered) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "another key held" : "no key held");
        // Puts the account back to that of a blank relay. Without this and the keychain wipe
        // below, the second round would find the first round's keyset and mint nothing.
        fake.restore(kUser, FakeRelay(clock.source()).save_point(kUser));
        ASSERT_TRUE(auth::forget_account(slots(), account));
        if (held) hold_key();
        bool kept_at_put = false;
        watched.before_put = [&](const sync_wire::SealedKeyset& sealed) { kept_at_put = keychain_opens(sealed); };
        // With a key already held, the new one must wait beside it as a single minting key.
        // Overwriting the slot before the put would lose the held key if the put were then
        // refused.
        if (held) watched.before_put = [&](const sync_wire::SealedKeyset& sealed) {
            kept_at_put = keychain_opens(sealed) && device_slot() == held_key() && minting_kept() == 1;
        };

        auto hooks = first();
        mints = 0;
        auto got = enrol_with(enrol(), hooks);
        ASSERT_TRUE(got) << got.error().error.display();
        // Two layers are checked: the outer result says whether enrolment failed, the optional
        // inside whether any key opened the keyset.
        ASSERT_TRUE(*got);
        EXPECT_TRUE(kept_at_put) << "the relay got a wrap of a key the keychain did not hold";
        EXPECT_EQ(mints, 1);
        EXPECT_FALSE(hooks.refused);

        const Keyset keyset = landed();
        ASSERT_TRUE((*got)->code);
        EXPECT_EQ((*got)->code->format().substr(0, 4), "QV1-");
        auto by_code = keyset.open_with_recovery(account, *(*got)->code);
        ASSERT_TRUE(by_code);
        EXPECT_EQ(*by_code, (*got)->account_key);
        EXPECT_EQ(account_slot(), (*got)->account_key);
        // By now the slot must open the landed keyset, also in the round where it held a different
        // key at the moment of the put.
        ASSERT_TRUE(device_slot());
        EXPECT_TRUE(keyset.open_with_device(device, *device_slot()));
    }
}

TEST_F(EnrolTest, a_put_that_landed_but_went_unanswered_is_proved_by_the_refetch_and_keeps_its_code) {
    // Call 0 is the first put. It reaches the relay and only its answer is dropped, so enrolment
    // sees an error although the keyset is stored.
    faulty.script(RelayOp::PutKeyset, 0, Fault::lose_answer());
    auto hooks = first();
    auto got = enrol_with(enrol(), hooks);
    ASSERT_TRUE(got) << got.error().error.display();
    ASSERT_TRUE(*got);
    ASSERT_TRUE((*got)->code);
    EXPECT_TRUE(landed().open_with_recovery(account, *(*got)->code));
    EXPECT_EQ(account_slot(), (*got)->account_key);
}

TEST_F(EnrolTest, an_unanswered_put_whose_refetch_fails_keeps_the_key_for_the_next_turn_on) {
    hold_key();
    faulty.script(RelayOp::PutKeyset, 0, Fault::lose_answer());
    auto hooks = first();
    // With the answer lost and the refetch failing too, enrolment cannot tell whether its keyset
    // landed. Dropping the new key here could leave a stored keyset that this device can no longer
    // open.
    hooks.refetch = [] { return sync_wire::RelayResult<std::optional<sync_wire::SealedKeyset>>(
                             quorvane_support::fail(sync_wire::RelayError::transport("no route"))); };
    auto got = enrol_with(enrol(), hooks);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().health, health::kOffline);
    EXPECT_FALSE(hooks.refused);
    EXPECT_EQ(account_slot(), std::nullopt) << "an account key stored without proof that its keyset landed";
    // The held key stays in its slot and the unproved one stays among the minting keys, ready for
    // either outcome.
    EXPECT_EQ(device_slot(), held_key());
    EXPECT_EQ(minting_kept(), 1u);

    // The next turn-on finds the keyset landed and opens it with the kept key.
    auto again_hooks = first();
    // The fault was scripted for call 0 alone, and this run has the working refetch hook again.
    auto again = enrol_with(enrol(), again_hooks);
    ASSERT_TRUE(again) << again.error().error.display();
    ASSERT_TRUE(*again);
    EXPECT_FALSE((*again)->code) << "a re-run cannot know the first run's code";
    EXPECT_EQ(mints, 1) << "a second keyset was minted";
    EXPECT_EQ(account_slot(), (*again)->account_key);
    EXPECT_EQ(*landed().open_with_device(device, *device_slot()), (*again)->account_key);
}

TEST_F(EnrolTest, a_refused_put_with_no_keyset_behind_it_takes_the_new_key_back) {
    for (const RelayKind kind : {RelayKind::Unauthorized, RelayKind::SyncClosed}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(held ? "held " : "none ") + sync_wire::RelayError::of(kind).debug());
            ASSERT_TRUE(auth::forget_account(slots(), account));
            if (held) hold_key();
            faulty.clear();
            // The number of puts made so far is the index of the next one, so the fault meets this
            // round's put. It fails before the relay sees the keyset, which is why nothing may be
            // stored afterwards.
            faulty.script(RelayOp::PutKeyset, faulty.calls(RelayOp::PutKeyset),
                          Fault::fail_before(sync_wire::RelayError::of(kind)));
            auto hooks = first();
            auto got = enrol_with(enrol(), hooks);
            ASSERT_FALSE(got);
            EXPECT_TRUE(hooks.refused);
            EXPECT_EQ(got.error().health, kind == RelayKind::Unauthorized ? health::kUnauthorized : health::kSyncClosed);
            // Taking the new key back must leave the slot as it was before the attempt: the held
            // key if there was one, otherwise empty.
            EXPECT_EQ(device_slot(), held ? std::optional(held_key()) : std::nullopt);
            EXPECT_EQ(minting_kept(), 0u);
            EXPECT_EQ(account_slot(), std::nullopt);
            EXPECT_FALSE(fake.keyset(kUser));
        }
    }
}

TEST_F(EnrolTest, losing_the_create_race_to_a_keyset_the_held_key_opens_gives_no_code_and_drops_the_new_key) {
    hold_key();
    const AccountKey theirs = other_device_minted(held_key());
    // The fetch saw no keyset; the other device's put landed before ours.
    auto hooks = first();
    // Called directly, because enrol_with would fetch first, find the other device's keyset and
    // never put its own.
    auto got = mint_first_device(enrol(), hooks);
    ASSERT_TRUE(got) << got.error().error.display();
    ASSERT_TRUE(*got);
    // The code made for the losing keyset would open nothing on the account, so handing it out
    // would mislead the user.
    EXPECT_FALSE((*got)->code);
    EXPECT_EQ((*got)->account_key, theirs);
    EXPECT_EQ(account_slot(), theirs);
    EXPECT_EQ(device_slot(), held_key());
    EXPECT_EQ(minting_kept(), 0u);
    EXPECT_FALSE(hooks.refused);
}

TEST_F(EnrolTest, losing_the_create_race_to_a_keyset_nothing_opens_answers_no_key_and_leaves_no_new_key) {
    // The only wrap is for the other device, so neither a stored key nor the new one can open this
    // keyset.
    other_device_minted(std::nullopt);
    auto hooks = first();
    auto got = mint_first_device(enrol(), hooks);
    ASSERT_TRUE(got) << got.error().error.display();
    // Having no key is a successful answer with an empty optional, kept apart from a failure.
    EXPECT_FALSE(*got);
    EXPECT_EQ(device_slot(), std::nullopt);
    EXPECT_EQ(account_slot(), std::nullopt);
}

TEST_F(EnrolTest, a_keychain_that_refuses_a_read_or_a_keyset_that_does_not_decode_fails_and_mints_nothing) {
    // This is the per-account slot. A refused read is not the same as an empty slot: taken as
    // empty, it would lead to a new keyset although a key may exist.
    keychain().fail_on(KeychainOp::Get, "k-dev@" + kUser, "the user refused");
    auto hooks = first();
    auto refused = enrol_with(enrol(), hooks);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().health, health::kUnexpected);
    EXPECT_EQ(mints, 0);
    EXPECT_FALSE(fake.keyset(kUser)) << "a keyset was minted past a refused read";
    keychain().clear_failures();

    // Three bytes that are no keyset still count as one existing, so enrolment must stop rather
    // than mint over them.
    ASSERT_TRUE(view.put_keyset({1, {9, 9, 9}}, 0));
    auto garbled = enrol_with(enrol(), hooks);
    ASSERT_FALSE(garbled);
    // Searching backwards from position 0 finds the text only at the start, so this checks the
    // prefix and leaves the decoder's own words free.
    EXPECT_EQ(garbled.error().error.text().rfind("the account keyset did not decode: ", 0), 0u)
        << garbled.error().error.display();
    EXPECT_EQ(mints, 0);
    EXPECT_EQ(fake.keyset(kUser)->body, (sync_wire::Bytes{9, 9, 9}));
}

TEST_F(EnrolTest, an_existing_keyset_opens_with_a_kept_minting_key_or_the_older_one_account_key) {
    // A kept minting key that opens becomes this device's key.
    hold_key();
    const DeviceKey minted = DeviceKey::of(filled(77));
    ASSERT_TRUE(auth::keep_minting_key(slots(), account, minted));
    // The wrap for this device is under the minting key, so the key in the device slot fails and
    // the kept one has to be tried.
    const AccountKey theirs = other_device_minted(minted);
    auto kept = open_existing(enrol(), fake.keyset(kUser)->body);
    ASSERT_TRUE(kept) << kept.error().display();
    ASSERT_TRUE(*kept);
    EXPECT_EQ((*kept)->account_key, theirs);
    EXPECT_EQ(device_slot(), minted);
    EXPECT_EQ(account_slot(), theirs);

    // Only the older unsuffixed key: it opens and is stored per account.
    ASSERT_TRUE(auth::forget_account(slots(), account));
    ASSERT_TRUE(slots().set("k-dev", held_key().bytes()));
    // The keyset still wraps filled(77) while the older slot holds filled(3), so the answer is
    // empty and not an error.
    EXPECT_FALSE(*open_existing(enrol(), fake.keyset(kUser)->body)) << "the older key does not wrap this keyset";
    fake.restore(kUser, FakeRelay(clock.source()).save_point(kUser));
    const AccountKey legacy_opens = other_device_minted(held_key());
    auto legacy = open_existing(enrol(), fake.keyset(kUser)->body);
    ASSERT_TRUE(legacy) << legacy.error().display();
    ASSERT_TRUE(*legacy);
    EXPECT_EQ((*legacy)->account_key, legacy_opens);
    // This reads the per-account slot, which was wiped above, so the key can only have been copied
    // there from the older one.
    EXPECT_EQ(device_slot(), held_key());
    EXPECT_EQ(account_slot(), legacy_opens);
}

TEST_F(EnrolTest, a_device_on_a_new_id_comes_back_through_its_kept_slot_only_when_the_kept_key_agrees) {
    // The held key wraps the retired id; the account key kept beside it.
    hold_key();
    auto created = Keyset::create(account, *Entropy32::make(filled(60)));
    const auto retired = *DeviceId::parse(kOtherDevice);
    // No wrap exists for the current id, so the way back leads through the retired id recorded
    // below.
    created.keyset.add_device_wrap(created.account_key, retired, held_key());
    ASSERT_TRUE(view.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));
    ASSERT_TRUE(auth::retire_identity(slots(), account, retired, std::nullopt));

    // The retired wrap opens to the created account key, but the keychain now holds another one,
    // filled(61). The two must match before a wrap for the new id may be published.
    ASSERT_TRUE(auth::store_account_key(slots(), account, AccountKey::of(filled(61))));
    auto disagrees = open_existing(enrol(), fake.keyset(kUser)->body);
    ASSERT_TRUE(disagrees) << disagrees.error().display();
    EXPECT_FALSE(*disagrees) << "a kept account key that differs from the retired wrap's was trusted";
    EXPECT_EQ(fake.keyset(kUser)->generation, created.keyset.generation) << "a wrap was published anyway";

    ASSERT_TRUE(auth::store_account_key(slots(), account, created.account_key));
    auto back = open_existing(enrol(), fake.keyset(kUser)->body);
    ASSERT_TRUE(back) << back.error().display();
    ASSERT_TRUE(*back);
    EXPECT_EQ((*back)->account_key, created.account_key);
    ASSERT_TRUE(device_slot());
    EXPECT_FALSE(*device_slot() == held_key()) << "the new id kept the retired id's key";
    EXPECT_EQ(*landed().open_with_device(device, *device_slot()), created.account_key);
    // Once the new id has its own wrap, the record of the retired one is cleared.
    EXPECT_EQ(*auth::retired_device(slots(), account), std::nullopt);
}

TEST_F(EnrolTest, a_recovery_code_adds_a_wrap_for_this_device_and_a_wrong_one_answers_no_key) {
    auto created = Keyset::create(account, *Entropy32::make(filled(50)));
    created.keyset.add_device_wrap(created.account_key, *DeviceId::parse(kOtherDevice), DeviceKey::of(filled(9)));
    ASSERT_TRUE(view.put_keyset({created.keyset.generation, created.keyset.encode()}, 0));

    const auto wrong = quorvane_sync::crypto::recovery::RecoveryCode::of(std::array<std::uint8_t, 16>{1, 2, 3});
    auto none = recover(enrol(), wrong);
    ASSERT_TRUE(none) << none.error().display();
    // A wrong code is an ordinary answer without a key, and the slot must stay empty because no
    // wrap was published for a new device key.
    EXPECT_FALSE(*none);
    EXPECT_EQ(device_slot(), std::nullopt);

    auto got = recover(enrol(), created.code);
    ASSERT_TRUE(got) << got.error().display();
    ASSERT_TRUE(*got);
    EXPECT_FALSE((*got)->code);
    EXPECT_EQ((*got)->account_key, created.account_key);
    EXPECT_EQ(account_slot(), created.account_key);
    EXPECT_EQ(*landed().open_with_device(device, *device_slot()), created.account_key);
}

TEST_F(EnrolTest, a_paired_key_is_stored_only_after_its_wrap_was_published_and_a_full_account_keeps_its_limit) {
    const AccountKey theirs = other_device_minted(std::nullopt);
    // The keyset was put through view, so the first fetch by adopt_paired is call 0 on the fault
    // relay. The limit of 4 must come out in the pairing error unchanged.
    faulty.script(RelayOp::FetchKeyset, 0, Fault::fail_before(sync_wire::RelayError::device_limit(4)));
    auto full = adopt_paired(enrol(), theirs);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().serialize(), error::BridgeError::pairing_at_limit(4).serialize());
    EXPECT_EQ(device_slot(), std::nullopt);
    EXPECT_EQ(account_slot(), std::nullopt);

    // The fault is used up, so the same key is adopted on a second try, which shows the refused
    // one left nothing in the way.
    ASSERT_TRUE(adopt_paired(enrol(), theirs));
    EXPECT_EQ(account_slot(), theirs);
    EXPECT_EQ(*landed().open_with_device(device, *device_slot()), theirs);
}

}  // namespace
}  // namespace quorvane::sync_client
