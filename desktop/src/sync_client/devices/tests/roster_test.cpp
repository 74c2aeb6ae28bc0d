// The roster, removing a device and the room check over the in-process
// relay, and the roster once over the service fake's relay routes.
#include <gtest/gtest.h>

#include <quorvane_storage/write.hpp>
#include <quorvane_sync/backup.hpp>
#include <quorvane_sync/crypto.hpp>

#include "relay_routes.hpp"
#include "sync_client/devices/roster.hpp"
#include "sync_client/devices/room.hpp"
#include "sync_client/tests/lent_relay.hpp"
#include "sync_client/tests/sync_client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using testing::kUser;
namespace backup = quorvane_sync::backup;

// Seals the labels and is also what `key_read` hands back, so names sealed in these tests can be
// opened again.
const auth::AccountKey kKey = *auth::AccountKey::from_bytes(std::vector<std::uint8_t>(32, 9));

struct Confirming final : LockCheck {
    LockOutcome confirm(LockPurpose, const std::string&, const std::atomic<bool>&) override {
        return LockOutcome::Confirmed;
    }
};

class Roster : public testing::SignedIn {
protected:
    // Members are built in the order they are declared, and each of these four needs the one
    // before it: the relay reads the clock, the account view comes from the relay, and the lender
    // lends that view.
    ManualClock clock{0};
    FakeRelay relay{clock.source()};
    quorvane::testing::FakeAccountRelay account_relay = relay.account(kUser);
    testing::LendRelay lend{account_relay};
    DevicePassSlot passes;
    // Counts runs of the callback that `forget` passes along, to show which removals restart sync.
    int restarts = 0;
    // The usual key reader, which has the key for whichever account is asked about; a test that
    // wants no key passes its own.
    AccountKeyRead key_read = [](const auth::AccountId&) { return std::optional(kKey); };

    void SetUp() override {
        SignedIn::SetUp();
        bind_to(kUser);
        notebook->session()->set(backup::Session::signed_in(account, "google", std::nullopt));
    }
    // Binds the notebook's backup to `holder`. Tests call it again to move the binding to another
    // account while the signed-in account stays the same, which is what decides whether names may
    // show.
    void bind_to(const std::string& holder) {
        notebook->with_conn([&](state::Connection& conn) {
            const auto session = backup::Session::signed_in(*auth::AccountId::parse(holder), "google", std::nullopt);
            // The binding is written inside an explicit transaction. A failed assertion here
            // leaves the lambda alone, so the calling test carries on with the failure recorded.
            ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
            ASSERT_TRUE(backup::bind(conn, session, backup::BoundBy::Enrolled,
                                     quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000))));
            ASSERT_TRUE(conn.execute_batch("COMMIT"));
        });
    }
    // A device seen at `at` ms under the name `name`.
    std::string add(std::int64_t at, const std::string& name) {
        // Set before registering, because the relay takes the last-seen time from this clock.
        clock.set(at);
        // Every label is sealed for this same device id; what tells the devices apart is the row
        // id the relay returns.
        const auto device = auth::DeviceId::parse("5A1B2C3D-4E5F-4061-8172-93A4B5C6D7E8");
        auto sealed = quorvane_sync::crypto::label::seal_device_label(kKey, *device, name);
        // An ASSERT would not compile here, since it returns without a value and this function
        // returns a string.
        EXPECT_TRUE(sealed);
        return account_relay.register_device(*sealed)->value;
    }
    std::vector<std::int64_t> seen(const SyncRosterDto& roster) {
        std::vector<std::int64_t> out;
        for (const auto& d : roster.devices) out.push_back(d.last_seen_ms);
        return out;
    }
    // Leaves a removal pass for `id` through the real lock path, with a check that confirms at
    // once.
    quorvane_support::Result<void, error::BridgeError> grant(const std::string& id) {
        Confirming check;
        LockGate gate(check, std::nullopt);
        std::atomic<bool> cancel{false};
        return cut_off::ask_lock(*state, passes, *notebook, id, DeviceAct::Remove, gate, cancel);
    }
    quorvane_support::Result<SyncForgetDto, error::BridgeError> forget(const std::string& id,
                                                                       const RelayLender& through) {
        return forget_device(*state, *notebook, through, ForgetSync{&passes, [this] { ++restarts; }}, id);
    }
};

TEST_F(Roster, this_device_first_then_the_most_recently_seen_in_the_relays_order_for_ties) {
    const std::string c = add(7, "desk");
    const std::string a = add(5, "laptop");
    const std::string b = add(9, "phone");
    const std::string d = add(9, "tablet");
    install_identity(a);

    const SyncRosterDto roster = devices(*state, *notebook, lend, key_read);
    // Registered at 7, 5, 9 and 9. The laptop is this device and leads with 5 although it is the
    // oldest; the rest follow by time, newest first, as 9, 9, 7.
    EXPECT_EQ(seen(roster), (std::vector<std::int64_t>{5, 9, 9, 7}));
    ASSERT_EQ(roster.devices.size(), 4u);
    // Phone and tablet tie at 9, and the phone comes first because it was registered first.
    EXPECT_EQ(roster.devices[1].id, b);
    EXPECT_EQ(roster.devices[2].id, d);
    EXPECT_EQ(to_json(roster.devices[0]),
              (nlohmann::ordered_json{{"id", a}, {"label", "laptop"}, {"cursor", 0}, {"lastSeenMs", 5}, {"thisDevice", true}}));
    EXPECT_EQ(roster.devices[3].label, "desk");
    EXPECT_FALSE(roster.devices[3].this_device);
    EXPECT_FALSE(roster.names_hidden);
    EXPECT_FALSE(roster.failure);
    EXPECT_EQ(roster.device_limit, 16u);
}

TEST_F(Roster, names_show_only_for_the_backups_account_and_a_bad_label_hides_its_row_alone) {
    add(3, "laptop");
    clock.set(4);
    // The relay takes these bytes as a label, but they were not sealed under the key and cannot be
    // opened.
    const std::string bad = account_relay.register_device(std::vector<std::uint8_t>(289, 1))->value;
    // With no row marked as this device, time alone sets the order, so the bad row seen at 4 comes
    // before the laptop seen at 3.
    install_identity(std::nullopt);

    SyncRosterDto roster = devices(*state, *notebook, lend, key_read);
    ASSERT_EQ(roster.devices.size(), 2u);
    EXPECT_EQ(roster.devices[0].id, bad);
    EXPECT_EQ(roster.devices[0].label, std::nullopt);
    EXPECT_EQ(roster.devices[1].label, "laptop");
    // The flag speaks for the whole roster; one unreadable label leaves it down.
    EXPECT_FALSE(roster.names_hidden);

    bind_to(testing::kOtherAccount);
    roster = devices(*state, *notebook, lend, key_read);
    // The devices and the limit are still listed when the backup belongs to another account; the
    // names alone are withheld.
    ASSERT_EQ(roster.devices.size(), 2u);
    EXPECT_EQ(roster.devices[1].label, std::nullopt);
    EXPECT_TRUE(roster.names_hidden);
    EXPECT_EQ(roster.device_limit, 16u);

    // No key at hand: hidden too; a limit of 0 is no limit.
    bind_to(kUser);
    relay.set_limits(kUser, quorvane::testing::RelayLimits{.device_limit = 0});
    roster = devices(*state, *notebook, lend, [](const auth::AccountId&) { return std::optional<auth::AccountKey>(); });
    EXPECT_TRUE(roster.names_hidden);
    EXPECT_EQ(to_json(roster)["deviceLimit"], nullptr);
}

TEST_F(Roster, failures_are_words_in_an_empty_roster) {
    using error::BridgeError;
    struct Case {
        BridgeError why;
        // The error kind picks the word. A session that could not be renewed reads as offline
        // rather than signed out, and a kind without a word of its own becomes "other".
        const char* word;
    } const cases[] = {{BridgeError::sync_gated("sign in to sync"), "signedOut"},
                       {BridgeError::offline("no network"), "offline"},
                       {BridgeError::session_not_renewed("later"), "offline"},
                       {BridgeError::sync("broken"), "other"}};
    for (const auto& c : cases) {
        // The lender fails before there is a client to ask. The caller still gets a complete
        // roster, with an empty list and a null limit, instead of an error.
        const auto roster = devices(*state, *notebook, testing::NoClient(c.why), key_read);
        EXPECT_EQ(to_json(roster), (nlohmann::ordered_json{{"devices", nlohmann::ordered_json::array()},
                                                            {"namesHidden", false},
                                                            {"failure", c.word},
                                                            {"deviceLimit", nullptr}}));
    }
    add(1, "laptop");
    relay.close_sync(kUser, true);
    // A device is registered, so the word comes from the closed relay and not from an empty
    // account.
    EXPECT_EQ(devices(*state, *notebook, lend, key_read).failure, "syncClosed");

    struct RelayCase {
        wire::RelayError error;
        const char* word;
    } const relay_cases[] = {{wire::RelayError::of(wire::RelayError::Kind::Unauthorized), "signedOut"},
                             {wire::RelayError::rate_limited(3), "offline"},
                             {wire::RelayError::of(wire::RelayError::Kind::Unavailable), "offline"},
                             {wire::RelayError::transport("refused"), "offline"},
                             {wire::RelayError::malformed("x"), "other"},
                             {wire::RelayError::device_limit(2), "other"}};
    // These are errors the relay itself returns, mapped directly. Being rate limited counts as
    // offline, like an unavailable relay or a failed transport.
    for (const auto& c : relay_cases) EXPECT_EQ(failure_word(c.error), c.word);
}

TEST_F(Roster, removing_spends_the_pass_and_never_removes_this_device) {
    const std::string a = add(5, "laptop");
    const std::string b = add(6, "phone");
    install_identity(a);

    ASSERT_TRUE(grant(b));
    // The pass held is for the phone, yet the answer is a plain "other" and not a lock refusal:
    // this device's own row is turned away before the pass is looked at.
    auto own = forget(a, lend);
    ASSERT_TRUE(own);
    EXPECT_EQ(to_json(*own), (nlohmann::ordered_json{{"removed", false}, {"failure", "other"}}));

    // The pass for b was not spent by that answer.
    auto removed = forget(b, lend);
    ASSERT_TRUE(removed) << removed.error().display();
    EXPECT_EQ(to_json(*removed), (nlohmann::ordered_json{{"removed", true}, {"failure", nullptr}}));
    // Sync is restarted once, by the removal that succeeded.
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(relay.device_rows(kUser).size(), 1u);

    // Spent: a second removal has no pass.
    auto again = forget(b, lend);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().serialize(), (nlohmann::json{{"kind", "lock"}, {"message", "cancelled"}}));

    const std::string c = add(7, "desk");
    ASSERT_TRUE(grant(c));
    auto offline = forget(c, testing::NoClient(error::BridgeError::offline("down")));
    ASSERT_TRUE(offline);
    // Trouble reaching the relay comes back as a value with a failure word; the error side is kept
    // for a missing pass or session.
    EXPECT_EQ(to_json(*offline), (nlohmann::ordered_json{{"removed", false}, {"failure", "offline"}}));
    // Granted anew because the offline attempt used up the pass although nothing was removed.
    ASSERT_TRUE(grant(c));
    relay.close_sync(kUser, true);
    auto closed = forget(c, lend);
    ASSERT_TRUE(closed);
    EXPECT_EQ(to_json(*closed), (nlohmann::ordered_json{{"removed", false}, {"failure", "syncClosed"}}));
    // Neither failed removal restarted sync.
    EXPECT_EQ(restarts, 1);

    state->sign_out_locally();
    // No pass is left at this point, yet the answer is about signing in, so the session is checked
    // before the pass.
    auto signed_out = forget(c, lend);
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error().kind(), "syncGated");
    EXPECT_EQ(signed_out.error().text(), "sign in to sync");
}

TEST_F(Roster, room_counts_the_devices_left_in_against_a_nonzero_limit) {
    add(1, "a");
    add(2, "b");
    const std::string c = add(3, "c");
    relay.set_limits(kUser, quorvane::testing::RelayLimits{.device_limit = 3});
    // Three devices against a limit of 3. Leaving out c makes 2, so there is room; an id that is
    // not listed, or none, takes nothing away and the account is full.
    EXPECT_FALSE(room::no_room_besides(account_relay, wire::RelayDeviceId{c}));
    EXPECT_TRUE(room::no_room_besides(account_relay, wire::RelayDeviceId{"not-listed"}));
    EXPECT_TRUE(room::no_room_besides(account_relay, std::nullopt));
    relay.set_limits(kUser, quorvane::testing::RelayLimits{.device_limit = 0});
    EXPECT_FALSE(room::no_room_besides(account_relay, std::nullopt));
    relay.set_limits(kUser, quorvane::testing::RelayLimits{.device_limit = 3});
    relay.close_sync(kUser, true);
    // The limit is 3 again with three devices, but a relay that refuses to answer is not taken as
    // a full account.
    EXPECT_FALSE(room::no_room_besides(account_relay, std::nullopt));
}

TEST_F(Roster, the_session_client_reads_the_service_relay) {
    // This relay sits behind the service fake and is separate from the fixture's own, so the
    // device has to be registered here.
    auto& served = service.relay().model();
    auto sealed = quorvane_sync::crypto::label::seal_device_label(
        kKey, *auth::DeviceId::parse("5A1B2C3D-4E5F-4061-8172-93A4B5C6D7E8"), "laptop");
    const std::string row = served.account(kUser).register_device(*sealed)->value;
    install_identity(row);

    // The lender is the session-backed client in place of the fixture's, so the roster travels
    // over the service's routes.
    SessionRelay session(*state, service.base());
    const SyncRosterDto roster = devices(*state, *notebook, session, key_read);
    ASSERT_FALSE(roster.failure) << *roster.failure;
    ASSERT_EQ(roster.devices.size(), 1u);
    EXPECT_EQ(roster.devices[0].label, "laptop");
    EXPECT_TRUE(roster.devices[0].this_device);

    state->sign_out_locally();
    // The same client is used again: after a local sign-out it can no longer lend, and the roster
    // says so.
    EXPECT_EQ(devices(*state, *notebook, session, key_read).failure, "signedOut");
}

}  // namespace
}  // namespace quorvane::sync_client
