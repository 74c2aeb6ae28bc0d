// The move commands on a dispatcher: the kind read strictly, the answers'
// shapes, and the data change told after every run the person asked for but
// after an automatic one only when it moved something.
#include "sync_client/moves/move_commands.hpp"

#include "emptied/tests/emptied_fixture.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::emptied::testing {
namespace {

class MoveCommandsTest : public EmptiedTest {
protected:
    std::shared_ptr<sync_client::SyncState> moves_sync = std::make_shared<sync_client::SyncState>();
    int announced = 0;
    void start() {
        moves_sync->hooks().install_notebook_changed([this] { ++announced; });
        states.manage(moves_sync);
        ready();
        ASSERT_TRUE(sync_client::moves::register_move_commands(dispatcher));
    }
};

TEST_F(MoveCommandsTest, ARunAlwaysTellsOfTheChangeAndAnUnduedMergeBackNever) {
    stored_session(now());
    start();
    const std::uint64_t epoch = state->session_epoch();

    auto refused = send("sync_move_run", {{"kind", "sideways"}, {"epoch", epoch}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.value.dump().find("unknown variant"), std::string::npos) << refused.value.dump();
    EXPECT_EQ(announced, 0) << "a refused argument runs nothing";

    // Sync consent was never given here: the run stops before the door.
    auto ran = send("sync_move_run", {{"kind", "merge"}, {"epoch", epoch}});
    ASSERT_TRUE(ran.ok) << ran.value.dump();
    EXPECT_EQ(ran.value["outcome"], "needsConsent");
    for (const char* key : {"status", "outcome", "failure", "driveStopped", "recoveryCode", "deviceLimit", "newKeyset"})
        EXPECT_TRUE(ran.value.contains(key)) << key;
    EXPECT_EQ(announced, 1);

    auto automatic = send("sync_merge_back_auto");
    ASSERT_TRUE(automatic.ok) << automatic.value.dump();
    EXPECT_EQ(automatic.value["outcome"], "notDue");
    EXPECT_EQ(announced, 1);

    auto look = send("sync_move_look");
    ASSERT_TRUE(look.ok) << look.value.dump();
    EXPECT_EQ(look.value["sessionEpoch"], epoch);
}

}  // namespace
}  // namespace quorvane::emptied::testing
