// The move look against the service fake's relay: the relay in one word,
// the rows waiting in a join, and the session epoch a move then runs under.
#include "sync_client/moves/look.hpp"

#include "sync_client/moves/tests/move_fixture.hpp"

namespace quorvane::sync_client::moves::testing {
namespace {

using LookTest = MoveTest;

TEST_F(LookTest, TheLookSaysWhatTheAccountsRelayHolds) {
    Json look = look_with(three(), service.base());
    EXPECT_EQ(look["look"], "nothingBackedUp") << look.dump();
    EXPECT_EQ(look["inJoin"], 0);
    EXPECT_EQ(look["sessionEpoch"], state->session_epoch());
    EXPECT_TRUE(look["status"].is_object());
    const std::vector<std::string> keys{"status", "inJoin", "look", "sessionEpoch"};
    std::vector<std::string> order;
    for (auto it = look.begin(); it != look.end(); ++it) order.push_back(it.key());
    EXPECT_EQ(order, keys);

    relay_model().bump_generation(auth::testing::kUser);  // a snapshot, no ops
    EXPECT_EQ(look_with(three(), service.base())["look"], "hasBackup");

    relay_model().close_sync(auth::testing::kUser, true);
    EXPECT_EQ(look_with(three(), service.base())["look"], "syncClosed");
    relay_model().close_sync(auth::testing::kUser, false);

    // Nothing listens there: the network is gone.
    EXPECT_EQ(look_with(three(), "http://127.0.0.1:1")["look"], "offline");

    state->sign_out_locally();
    look = look_with(three(), service.base());
    EXPECT_EQ(look["look"], "couldNotCheck");
    EXPECT_EQ(look["sessionEpoch"], state->session_epoch());
}

}  // namespace
}  // namespace quorvane::sync_client::moves::testing
