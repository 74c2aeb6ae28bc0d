#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/setup.hpp"
#include "app/tests/launch_home.hpp"
#include "auth/owed.hpp"
#include "emptied/tests/step_record.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;

// A launch over a journal that shows a committed wipe: the repair finishes
// it before the other launch steps run, and they run in their order.
TEST(LaunchRepair, ACommittedWipeIsFinishedFirstAndTheLaunchStepsFollowInOrder) {
    launch_test::LaunchHome launch;
    SetupInputs& inputs = launch.inputs;
    ASSERT_TRUE(ensure_private_folder(inputs.folders.data));
    auth::OwedParts journal;
    journal.emptying = auth::Emptying{auth::EmptyKind::Wipe, true, std::nullopt, std::nullopt};
    journal.page = true;
    journal.page_wiped = true;
    ASSERT_TRUE(auth::write_whole(inputs.folders.data / "leaving-owed", journal));
    for (const char* marker : {"sync-candidate", "sync-code-unsaved", "sync-move-marks"})
        quorvane::testing::write_file(inputs.folders.data / marker, "x");
    // A stash no join will consume: no store installed, nobody holding it.
    fs::create_directories(inputs.folders.data / "sync-join");
    quorvane::testing::write_file(inputs.folders.data / "sync-join" / "join-stash.json", "{}");
    // A copied code's marker a crash left behind, whose text no longer reads.
    quorvane::testing::write_file(inputs.folders.data / "code-on-clipboard", "12");

    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    emptied::testing::StepRecord record;
    record.watch(states);
    dispatch::NullEventSink events;
    shell::AppHandle app(platform, states, events, {"quorvane"});
    ASSERT_TRUE(launch_test::open_main_window(platform));
    auto done = setup(app, inputs);
    ASSERT_TRUE(done) << done.error();

    const auto calls = record.calls();
    // The deletion wiring and the cut-off settle follow as real steps; with
    // nothing owed they leave no trace.
    const std::vector<std::string> steps = {"moves::settle_at_launch"};
    ASSERT_GE(calls.size(), steps.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<std::ptrdiff_t>(steps.size()),
                                       calls.end()),
              steps);
    // The wipe's finish removed the turn-on and move markers first.
    EXPECT_EQ(calls.front(), "sync::forget_compaction_marks");
    for (const char* marker : {"sync-candidate", "sync-code-unsaved", "sync-move-marks"})
        EXPECT_FALSE(fs::exists(inputs.folders.data / marker)) << marker;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "cleanup::ProviderCleanup::wipe(owed)"),
              calls.end());

    EXPECT_FALSE(fs::exists(inputs.folders.data / "sync-join" / "join-stash.json"));
    EXPECT_FALSE(fs::exists(inputs.folders.data / "code-on-clipboard"));

    const auto after = auth::Owed::beside(inputs.folders.data / "quorvane.db")->read();
    EXPECT_FALSE(after.emptying);
    EXPECT_TRUE(after.keys);
    EXPECT_TRUE(after.page_wiped);
}

}  // namespace
}  // namespace quorvane::app
