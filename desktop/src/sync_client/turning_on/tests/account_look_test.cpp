/*
 * Checks how a look at the signed-in account is settled: from what the device already holds where
 * that is enough, otherwise by asking the relay's state route. A table test first folds raw relay
 * answers and client failures into words. The fixture tests then arrange the keychain, the
 * candidate and the notebook's binding, call the look against the service fake, and compare both
 * the answer and the number of state requests the fake recorded. That count is what tells a local
 * "today" from one that cost a request.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include <quorvane_sync/backup.hpp>

#include "auth/key_slots.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync_client/turning_on/account_look.hpp"
#include "sync_client/hub/relay_look.hpp"
#include "sync_client/tests/client_fixture.hpp"

namespace quorvane::sync_client {
namespace {

using auth::testing::kUser;
using quorvane::testing::RelayFault;
using quorvane::testing::RelayRoute;
using quorvane_sync::backup::Session;
using testing::ClientTest;
namespace wire = quorvane_sync::relay;

const std::string kAnotherAccount = "11111111-2222-4333-8444-555555555555";

TEST(RelayLook, folds_answers_and_client_failures_into_words) {
    using moves::RelayLook;
    const auto state = [](std::uint64_t ops, std::uint64_t generation) {
        wire::RelayState s;
        s.op_count = ops;
        s.generation = generation;
        return relay::RelayResult<wire::RelayState>(s);
    };
    const auto refused = [](wire::RelayError error) { return relay::RelayResult<wire::RelayState>(quorvane_support::fail(error)); };
    struct Case {
        moves::StateAsked asked;
        RelayLook look;
    };
    // Either number above zero means a backup: (0, 1) and (4, 0) both give HasBackup, and just (0,
    // 0) gives NothingBackedUp. A relay that answers with an error other than SyncClosed is
    // CouldNotCheck, while a transport failure is Offline.
    const Case cases[] = {
        {state(0, 0), RelayLook::NothingBackedUp},
        {state(0, 1), RelayLook::HasBackup},
        {state(4, 0), RelayLook::HasBackup},
        {refused(wire::RelayError::of(wire::RelayError::Kind::SyncClosed)), RelayLook::SyncClosed},
        {refused(wire::RelayError::transport("refused")), RelayLook::Offline},
        {refused(wire::RelayError::of(wire::RelayError::Kind::Unavailable)), RelayLook::CouldNotCheck},
        {refused(wire::RelayError::of(wire::RelayError::Kind::Unauthorized)), RelayLook::CouldNotCheck},
        {error::BridgeError::sync_gated("sign in to sync"), RelayLook::CouldNotCheck},
        {error::BridgeError::session_not_renewed("no"), RelayLook::CouldNotCheck},
        {error::BridgeError::offline("down"), RelayLook::Offline},
    };
    for (const auto& c : cases) EXPECT_EQ(moves::relay_look(c.asked), c.look) << moves::look_word(c.look);
}

// The helpers are public, and enrol is made public again, because the parameter table's lambdas
// call them from outside the class.
class AccountLookTest : public ClientTest {
public:
    using ClientTest::enrol;
    const auth::AccountId me = *auth::AccountId::parse(kUser);

    void SetUp() override {
        ClientTest::SetUp();
        // The base SetUp has to run first, since it provides the notebook whose session cell is
        // handed to the auth state here.
        state->install_session_cell(notebook->session());
    }
    AccountLook look(const std::string& base) { return account_look(*state, *notebook, base); }
    AccountLook look() { return look(service.base()); }
    std::size_t asked() const { return service.requests("/v1/sync/state").size(); }
    // The notebook bound to `account`'s backup, its engine installed.
    void bind_to(const std::string& account) {
        // The enrolment writes the account's binding through the notebook's connection. It does
        // not register the device, which is why the registered case also calls enrol().
        install_engine();
        auto bound = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::enrol(
                conn, Session::signed_in(*auth::AccountId::parse(account), "google", std::nullopt),
                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        });
        ASSERT_TRUE(bound);
    }
    void hold_account_key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(7);
        ASSERT_TRUE(auth::store_account_key(state->keychain(), me, quorvane_sync::AccountKey::of(bytes)));
    }
    void hold_device_key() {
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(9);
        ASSERT_TRUE(auth::store_device_key(state->keychain(), me, quorvane_sync::DeviceKey::of(bytes)));
    }
    void keep_candidate() {
        ASSERT_TRUE(sync::candidate::remember(notebook->path(), kUser, "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA"));
    }
};

TEST_F(AccountLookTest, nobody_signed_in_is_today_without_asking) {
    const AccountLook answer = look();
    EXPECT_EQ(answer, (AccountLook{"today", std::nullopt}));
    EXPECT_EQ(account_look_dto(answer).dump(), R"({"word":"today","account":null})");
    EXPECT_EQ(asked(), 0u);
}

// Each case settles the look locally or in the keychain.
struct Settled {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture; they reach the
    // fixture through the argument.
    void (*arrange)(class AccountLookTest&);
};

class SettledLook : public AccountLookTest, public ::testing::WithParamInterface<Settled> {};

TEST_P(SettledLook, answers_today_without_asking) {
    sign_in();
    GetParam().arrange(*this);
    EXPECT_EQ(look(), (AccountLook{"today", kUser}));
    EXPECT_EQ(asked(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AccountLook, SettledLook,
    ::testing::Values(Settled{"account_key_held", [](AccountLookTest& t) { t.hold_account_key(); }},
                      Settled{"turn_on_holds_its_device_key",
                              [](AccountLookTest& t) {
                                  // Both halves are needed: a candidate without its device key
                                  // still asks the relay, as the unsettled-notebook test shows.
                                  t.keep_candidate();
                                  t.hold_device_key();
                              }},
                      Settled{"this_accounts_backup_registered_here",
                              [](AccountLookTest& t) {
                                  t.bind_to(kUser);
                                  t.enrol();
                              }},
                      Settled{"another_accounts_backup", [](AccountLookTest& t) { t.bind_to(kAnotherAccount); }}),
    [](const ::testing::TestParamInfo<Settled>& info) { return std::string(info.param.name); });

TEST_F(AccountLookTest, an_unsettled_notebook_asks_the_relay_once) {
    sign_in();
    EXPECT_EQ(look(), (AccountLook{"nothingBackedUp", kUser}));
    EXPECT_EQ(asked(), 1u);

    // A turn-on without its device key here still asks.
    keep_candidate();
    // Raises the generation above zero, which is enough for hasBackup.
    for (int i = 0; i < 3; ++i) service.relay().model().bump_generation(kUser);
    EXPECT_EQ(look(), (AccountLook{"hasBackup", kUser}));
    EXPECT_EQ(asked(), 2u);

    // The account still has its raised generation, so this also shows that a closed sync wins over
    // an existing backup.
    service.relay().model().close_sync(kUser, true);
    EXPECT_EQ(look(), (AccountLook{"syncClosed", kUser}));
}

// The local binding alone does not settle the look: without a registration the relay is asked, and
// its empty state decides the word.
TEST_F(AccountLookTest, this_accounts_backup_on_an_unregistered_device_asks) {
    sign_in();
    bind_to(kUser);
    EXPECT_EQ(look(), (AccountLook{"nothingBackedUp", kUser}));
}

TEST_F(AccountLookTest, a_relay_out_of_reach_is_offline_and_tried_once) {
    sign_in();
    // A 503 is still an answer from a relay that was reached, hence couldNotCheck. The fault
    // covers repeated calls, so a retry would show up as a second request.
    service.relay().fault(RelayRoute::State, RelayFault::status_of(503).every_call());
    EXPECT_EQ(look(), (AccountLook{"couldNotCheck", kUser}));
    EXPECT_EQ(asked(), 1u);
    // A local port where no server is expected, so the connection itself fails and the word is
    // offline.
    EXPECT_EQ(look("http://127.0.0.1:1"), (AccountLook{"offline", kUser}));
}

TEST_F(AccountLookTest, a_sign_out_during_the_request_answers_today_for_nobody) {
    sign_in();
    service.relay().fault(RelayRoute::State, RelayFault::of(RelayFault::Kind::Hang));
    std::optional<AccountLook> answer;
    std::thread looking([&] { answer = look(); });
    while (asked() == 0) std::this_thread::yield();
    state->sign_out_locally();
    service.relay().let_hanging_go();
    looking.join();
    EXPECT_EQ(answer, (AccountLook{"today", std::nullopt}));
}

}  // namespace
}  // namespace quorvane::sync_client
