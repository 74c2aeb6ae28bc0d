// "sync_now" in process over the library's pass against the service fake's
// relay: a flow under way runs nothing, a halt on the device limit is lifted
// for the pass, and a landing with more to do nudges the loop once more.
#include "sync_client/drive/commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "quorvane_sync/backup.hpp"
#include "quorvane_sync/wire/envelope.hpp"
#include "relay_routes.hpp"
#include "sync/candidate.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

class SyncNowTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(sign_in_bound());
        // The notebook is the signed-in account's backup, and this device
        // the turn-on's candidate: the relay learns of it in the first pass.
        auto enrolled = notebook->with_conn([&](state::Connection& conn) {
            return quorvane_sync::backup::enrol(conn, notebook->session()->get(),
                                                quorvane_storage::domain::Timestamp(std::chrono::seconds(1'772'000'000)));
        });
        ASSERT_TRUE(enrolled);
        ASSERT_TRUE(sync::candidate::remember(notebook->path(), *state->user_id(), "6B2C3D4E-5F60-4172-8384-A5B6C7D8E9FA"));
    }
    nlohmann::ordered_json now() { return sync_now_answer(three(), service.base()); }
    // A registration, as each first pass of this device begins.
    std::size_t registrations() { return service.relay().calls(quorvane::testing::RelayRoute::RegisterDevice); }
    // `count` notes another device of the account pushed, sealed under the
    // account key.
    void pushed_elsewhere(int count) {
        quorvane::testing::FakeAccountRelay account = service.relay().model().account(auth::testing::kUser);
        const auto other = account.register_device(quorvane_sync::relay::Bytes{9});
        ASSERT_TRUE(other);
        const auto now_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::system_clock::now().time_since_epoch())
                                                           .count());
        std::array<std::uint8_t, 16> device{};
        device[0] = 2;
        std::vector<quorvane_sync::relay::SealedOp> sealed;
        for (int n = 0; n < count; ++n) {
            char id[37];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
            const quorvane_sync::Op op{(now_ms - 60'000 + static_cast<std::uint64_t>(n)) << 16,
                                       quorvane_sync::DeviceId::from_bytes(device),
                                       *quorvane_sync::RecordId::parse(id),
                                       quorvane_sync::DocType::note(),
                                       false,
                                       {quorvane_sync::RegisterWrite{1, std::nullopt,
                                                                     quorvane_sync::RegisterValue::text("pushed")}}};
            sealed.push_back(quorvane_sync::crypto::envelope::seal_op(bound_account_key(), op));
        }
        ASSERT_TRUE(account.push({*other, sealed, {}}));
    }
};

TEST_F(SyncNowTest, a_flow_under_way_runs_no_pass) {
    sync->drive_memory().begin_flow();
    auto dto = now();
    EXPECT_TRUE(dto["failure"].is_null());
    EXPECT_TRUE(dto["status"].is_object());
    EXPECT_EQ(relay_requests(), 0u);
}

TEST_F(SyncNowTest, a_halt_on_the_device_limit_is_lifted_for_the_pass) {
    ASSERT_FALSE(sync_now_has_nothing_to_do(three()));
    ASSERT_TRUE(sync->settle_failure(
        sync->starts(), DriveFailure{health::kDeviceLimit, BridgeError::sync("x"), std::nullopt, 5}));
    // The account still has no room: the relay refuses the registration.
    quorvane::testing::RelayLimits full;
    full.device_limit = 0;
    service.relay().set_limits(auth::testing::kUser, full);
    auto dto = now();
    EXPECT_EQ(registrations(), 1u);
    EXPECT_EQ(dto["failure"], "deviceLimit");
    EXPECT_EQ(dto["status"]["health"], "deviceLimit");
    // The pass's own refusal is recorded: the relay's answer names no
    // limit, where the halt before it said 5.
    EXPECT_EQ(dto["status"]["deviceLimit"], 0);
}

TEST_F(SyncNowTest, a_landing_with_more_to_do_nudges_the_loop_again) {
    // A member that read the account before (one that never did reads
    // "receiving" whatever the pass answers).
    ASSERT_TRUE(now()["failure"].is_null());
    ASSERT_EQ(registrations(), 1u);
    // Two notes from another device, and a relay that serves one op a page.
    ASSERT_NO_FATAL_FAILURE(pushed_elsewhere(2));
    quorvane::testing::RelayLimits paged;
    paged.pull_byte_budget = 1;
    service.relay().set_limits(auth::testing::kUser, paged);
    const std::uint64_t before = sync->nudges();
    auto dto = now();
    EXPECT_TRUE(dto["failure"].is_null());
    EXPECT_EQ(sync->nudges(), before + 2) << "the nudge before the pass and the one after it";
    EXPECT_EQ(dto["status"]["health"], "ok");
    EXPECT_TRUE(dto["status"]["lastSyncedMs"].is_number());
}

}  // namespace
}  // namespace quorvane::sync_client
