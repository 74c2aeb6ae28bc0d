// A whole pass on the product's road: the drive loop's checked cycle with
// the relay client of a signed-in, bound device against the service fake's
// relay, the library's registration and pass, and the runtime it records.
#include <gtest/gtest.h>

#include "auth/key_slots.hpp"
#include "sync_client/drive/loop.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/hub/neighbours.hpp"

namespace quorvane::sync_client {
namespace {

using testing::ClientTest;

class RealPassTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(sign_in_bound());
    }
};

TEST_F(RealPassTest, a_pass_registers_this_device_and_lands) {
    PassSteps steps = product_steps(service.base());
    auto first = steps.drive(three());
    ASSERT_TRUE(first) << first.error().health << " " << first.error().error.display();
    EXPECT_EQ(first->health, health::kOk);
    auto handle = notebook->with_conn([](state::Connection& conn) { return quorvane_sync::store::cursor::load(conn); });
    ASSERT_TRUE(handle && *handle);
    EXPECT_TRUE((*handle)->relay_device) << "the relay knows this device now";

    // From now on the drive loop drives it and records the landing.
    std::uint32_t failures = 3;
    EXPECT_EQ(loop_pass(three(), false, failures, steps), kIdle);
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(sync->runtime().health, health::kOk);
    EXPECT_TRUE(sync->runtime().last_synced_ms);
    EXPECT_TRUE(sync->drive_memory().put_back_armed()) << "without this device's key the check waits";

    // With the device key held, the first good pass checks the relay's
    // keyset once and disarms.
    std::array<std::uint8_t, 32> device{};
    device.fill(6);
    ASSERT_TRUE(auth::store_device_key(state->keychain(), *account_id(*state), quorvane_sync::DeviceKey::of(device)));
    EXPECT_EQ(loop_pass(three(), false, failures, steps), kIdle);
    EXPECT_FALSE(sync->drive_memory().put_back_armed());
}

TEST_F(RealPassTest, a_landed_pass_reads_the_due_notices_unless_the_relay_is_out_of_reach) {
    std::array<std::uint8_t, 32> device{};
    device.fill(6);
    ASSERT_TRUE(auth::store_device_key(state->keychain(), *account_id(*state), quorvane_sync::DeviceKey::of(device)));
    PassSteps steps = product_steps(service.base());
    ASSERT_TRUE(steps.drive(three()));
    ASSERT_TRUE(sync->notices().due()) << "due from launch";

    // The read's relay cannot be reached: the pass still lands, and the
    // notices stay due for the next one.
    PassSteps unreachable = steps;
    unreachable.quick_client = [](auth::AuthState& auth) {
        return relay::client_with_margin(auth, "http://127.0.0.1:1", 0);
    };
    std::uint32_t failures = 0;
    EXPECT_EQ(loop_pass(three(), false, failures, unreachable), kIdle);
    EXPECT_EQ(sync->runtime().health, health::kOk);
    EXPECT_TRUE(sync->notices().due());

    // Reached: the read came back, and nothing is due until a trigger.
    EXPECT_EQ(loop_pass(three(), false, failures, steps), kIdle);
    EXPECT_FALSE(sync->notices().due());
    EXPECT_FALSE(sync->notices().board().due(account_id(*state)->text(), 0));

    // An idle settle forgets what was read: the next good pass reads again.
    sync->settle_idle();
    EXPECT_TRUE(sync->notices().due());
}

}  // namespace
}  // namespace quorvane::sync_client
