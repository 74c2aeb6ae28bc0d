/*
 * Runs the emptied repair and then the settling of moves by hand on one fixture host, and checks
 * the trail that the two calls leave.
 */
#include "app/launch_repairs.hpp"

#include "emptied/launch.hpp"
#include "emptied/tests/emptied_fixture.hpp"

namespace quorvane::app {
namespace {

using emptied::Host;
using emptied::repair_at_launch;
using emptied::testing::EmptiedTest;

TEST_F(EmptiedTest, TheLaunchStepsRunInTheirOrder) {
    ready();
    Host h = host();
    repair_at_launch(h);
    settle_moves_at_launch(h);
    EXPECT_EQ(trail(), (std::vector<std::string>{"moves::settle_at_launch"}));
}

}  // namespace
}  // namespace quorvane::app
