#include "sync/forgets.hpp"

#include "sync/tests/marker_fixture.hpp"

namespace quorvane::sync::testing {
namespace {

using ForgetsTest = MarkerTest;

const char* const kBeside[] = {"sync-candidate", "sync-code-unsaved", "sync-code-reminders", "sync-move-marks",
                               "sync-direct-writes-owed", "sync-consent"};
const char* const kStashFiles[] = {"join-stash.json", "join-stash.unreadable-0.json", "join-stash.aside.D.json"};

// A wipe whose candidate file cannot be removed still removes the move
// marks, the direct-writes marker and the stash; the reminders and the
// unsaved-code list stay with the candidate, and the consent is no turn-on mark.
TEST_F(ForgetsTest, AWipeGoesOnPastAMarkerThatStays) {
    for (const char* name : kBeside) write_file(data / name, "x");
    fs::create_directories(data / "sync-join");
    for (const char* name : kStashFiles) write_file(data / "sync-join" / name, "x");
    fail_point(1);
    forget_turn_on_marks(notebook);
    for (const char* name : {"sync-candidate", "sync-code-unsaved", "sync-code-reminders", "sync-consent"})
        EXPECT_TRUE(fs::exists(data / name)) << name;
    for (const char* name : {"sync-move-marks", "sync-direct-writes-owed"}) EXPECT_FALSE(fs::exists(data / name)) << name;
    for (const char* name : kStashFiles) EXPECT_FALSE(fs::exists(data / "sync-join" / name)) << name;
    EXPECT_NE(logged().find("WARN sync.turn_on_marker_beside_wiped_notebook"), std::string::npos) << logged();
}

TEST_F(ForgetsTest, TheRemovalsRepairForgetsTheCandidateAndEveryStashFile) {
    for (const char* name : kBeside) write_file(data / name, "x");
    fs::create_directories(data / "sync-join");
    for (const char* name : kStashFiles) write_file(data / "sync-join" / name, "x");
    fail_point(2);  // the stash itself stays; its copies go
    forget_turn_on_ids(notebook);
    EXPECT_FALSE(fs::exists(data / "sync-candidate"));
    EXPECT_TRUE(fs::exists(data / "sync-move-marks"));
    EXPECT_TRUE(fs::exists(data / "sync-join" / "join-stash.json"));
    EXPECT_FALSE(fs::exists(data / "sync-join" / "join-stash.unreadable-0.json"));
    EXPECT_FALSE(fs::exists(data / "sync-join" / "join-stash.aside.D.json"));
    EXPECT_NE(logged().find("WARN sync.join_stash_stays_for_now"), std::string::npos) << logged();
}

}  // namespace
}  // namespace quorvane::sync::testing
