// A launch over a journal that still owes a confirmed deletion and a
// cut-off: the set-up's deletion wiring and cut-off settle finish both on
// threads of their own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/setup.hpp"
#include "app/tests/launch_home.hpp"
#include "auth/auth_state.hpp"
#include "auth/owed.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::app {
namespace {

// Used both as the deleted account and as one of the two cut-offs, so the two kinds of owed work
// meet on the same id.
constexpr const char* kAccount = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(LeavingAtLaunch, AConfirmedDeletionAndAnOwedCutOffAreSettled) {
    launch_test::LaunchHome launch;
    SetupInputs& inputs = launch.inputs;
    ASSERT_TRUE(ensure_private_folder(inputs.folders.data));
    auth::OwedParts journal;
    journal.deleted_account = auth::DeletedAccount{kAccount, auth::DeleteState::Confirmed};
    // One entry is no account id at all. The journal must still empty, so an entry that cannot be
    // read as an account may not hold up the one beside it.
    journal.cut_off_forgets = {"not-an-account", kAccount};
    ASSERT_TRUE(auth::write_whole(inputs.folders.data / "leaving-owed", journal));

    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    shell::AppHandle app(platform, states, events, {"quorvane"});
    ASSERT_TRUE(launch_test::open_main_window(platform));
    auto done = setup(app, inputs);
    ASSERT_TRUE(done) << done.error();

    auto account = states.get<auth::AuthState>();
    ASSERT_TRUE(account);
    // The settling runs on other threads after setup has returned, so the journal is read again
    // until both parts are gone.
    EXPECT_TRUE(quorvane::testing::eventually([&] {
        const auto now = account->owed().read();
        return !now.deleted_account && now.cut_off_forgets.empty();
    })) << "the launch left owed work behind";
    // Waited for apart from the journal, since the events need not have arrived when it first
    // reads empty.
    EXPECT_TRUE(quorvane::testing::eventually([&] { return events.named("sync:cut-off").size() == 2; }));
}

}  // namespace
}  // namespace quorvane::app
