// "sync_now" in process over a scripted pass: a flow under way runs nothing,
// a halt on the device limit is lifted for the pass, and a landing with more
// to do nudges the loop once more.
#include "sync_client/drive/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "auth/key_slots.hpp"
#include "quorvane_sync/backup.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {
namespace {

using quorvane_sync::relay::DriveError;
using quorvane_sync::relay::RelayError;
using quorvane_sync::relay::SyncOutcome;
using testing::ClientTest;

class SyncNowTest : public ClientTest {
protected:
    int runs = 0;
    std::optional<quorvane_sync::relay::DriveResult<SyncOutcome>> answer;

    void SetUp() override {
        ClientTest::SetUp();
        state->install_session_cell(notebook->session());
        ready_to_drive();
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(3);
        ASSERT_TRUE(auth::store_account_key(state->keychain(), *account_id(*state), AccountKey::of(bytes)));
        std::ofstream(beside(kConsentMarker)) << "yes\n";
        // The notebook is the signed-in account's backup.
        auto enrolled = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::enrol(conn, notebook->session()->get(),
                                                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        });
        ASSERT_TRUE(enrolled);
    }
    nlohmann::ordered_json now() {
        LibraryPass pass = [this](quorvane_sync::engine::Engine&, quorvane_storage::Connection&,
                              const quorvane_sync::relay::SyncRelay&, const AccountKey&, const std::string&,
                              quorvane_storage::domain::Timestamp) {
            ++runs;
            return *answer;
        };
        ClientMaker make = [this](auth::AuthState& auth) {
            return relay::client_with_margin(auth, service.base(), 300'000);
        };
        return sync_now_answer(three(), make, pass);
    }
};

TEST_F(SyncNowTest, a_flow_under_way_runs_no_pass) {
    sync->drive_memory().begin_flow();
    auto dto = now();
    EXPECT_TRUE(dto["failure"].is_null());
    EXPECT_TRUE(dto["status"].is_object());
    EXPECT_EQ(runs, 0);
}

TEST_F(SyncNowTest, a_halt_on_the_device_limit_is_lifted_for_the_pass) {
    ASSERT_FALSE(sync_now_has_nothing_to_do(three()));
    ASSERT_TRUE(sync->settle_failure(
        sync->starts(), DriveFailure{health::kDeviceLimit, BridgeError::sync("x"), std::nullopt, 5}));
    answer = quorvane_support::fail(DriveError(RelayError::device_limit(5)));
    auto dto = now();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dto["failure"], "deviceLimit");
    EXPECT_EQ(dto["status"]["health"], "deviceLimit");
    EXPECT_EQ(dto["status"]["deviceLimit"], 5);
}

TEST_F(SyncNowTest, a_landing_with_more_to_do_nudges_the_loop_again) {
    // A member that read the account before (one that never did reads
    // "receiving" whatever the pass answers).
    ASSERT_TRUE(notebook->with_conn(
        [](state::Connection& conn) { return quorvane_sync::store::cursor::set_cursor(conn, "0:1"); }));
    SyncOutcome more;
    more.more = true;
    answer = more;
    const std::uint64_t before = sync->nudges();
    auto dto = now();
    EXPECT_TRUE(dto["failure"].is_null());
    EXPECT_EQ(sync->nudges(), before + 2) << "the nudge before the pass and the one after it";
    EXPECT_EQ(dto["status"]["health"], "ok");
    EXPECT_TRUE(dto["status"]["lastSyncedMs"].is_number());
}

}  // namespace
}  // namespace quorvane::sync_client
