// The device flows' calls adopted as the sync state's neighbours: the
// account key read keeps the older items' rule, and the drive loop's
// left-row call takes the rows off the relay keeping this device's own.
#include "sync_client/wiring/device_neighbours.hpp"

#include <gtest/gtest.h>

#include "auth/key_slots.hpp"
#include "sync_client/tests/client_fixture.hpp"
#include "sync_client/tests/lent_relay.hpp"
#include "sync_client/tests/recording_neighbours.hpp"

namespace quorvane::sync_client {
namespace {

using quorvane::testing::FakeRelay;
using quorvane::testing::ManualClock;
using shell::headless::KeychainOp;

const std::string kOldDevice = "7C8D9EAF-B0C1-42D3-94E5-F60718293A4B";

class DeviceNeighboursTest : public testing::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        sign_in();
        // The recorder wraps the real device neighbours, so the tests run the actual calls and can
        // also check which were made. It is adopted after the sign-in.
        neighbours = std::make_shared<testing::RecordingNeighbours<DeviceNeighbours>>(notebook);
        sync->adopt_neighbours(neighbours);
    }
    std::shared_ptr<testing::RecordingNeighbours<DeviceNeighbours>> neighbours;
    AccountId account() const { return *account_id(*state); }
};

TEST_F(DeviceNeighboursTest, an_empty_slot_while_the_older_items_stand_refused_is_a_refusal_not_no_key) {
    // Refusing the read of the older item makes the move fail, and the sync state has to remember
    // that.
    platform.keychain().fail_on(KeychainOp::Get, "k-acct", "the user refused");
    ASSERT_FALSE(sync->keys().move_old_keys(*state, account()));
    platform.keychain().clear_failures();

    // The keychain works again by now, so this refusal can only come from the earlier failed move.
    // Answering "no key" instead would let a caller take the account for one that has none.
    auto read = sync->keys().account_key(*state);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "the keychain refused this account's old key");
    // The read went through the adopted neighbour.
    EXPECT_EQ(neighbours->calls().back(), "read_slot_key");
}

TEST_F(DeviceNeighboursTest, the_left_rows_go_from_the_relay_and_the_list_but_this_devices_row_is_only_unlisted) {
    ManualClock clock{0};
    FakeRelay relay{clock.source()};
    auto account_relay = relay.account(account_id(*state)->text());
    // Both records name the same old device and differ only in their relay row, so the list has to
    // keep them apart by row.
    for (const char* handle : {"row-gone", "row-this"})
        ASSERT_TRUE(auth::retire_identity(state->keychain(), account(), *auth::DeviceId::parse(kOldDevice),
                                          std::string(handle)));

    testing::RefusingRemoval relay_view(account_relay);
    sync->neighbours()->remove_left_rows(relay_view, *state, account(), std::string("row-this"));
    // Only the row that is not kept reached the relay. Together with the empty list below, this
    // shows that this device's row was dropped without a request.
    EXPECT_EQ(relay_view.asked(), (std::vector<std::string>{"row-gone"}));
    auto listed = auth::left_rows(state->keychain(), account());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
}

}  // namespace
}  // namespace quorvane::sync_client
