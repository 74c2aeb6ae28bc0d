/*
 * Sends the updater's commands through the dispatcher and asserts on the reply and on what
 * changed: the prefs file, the announced statuses, the quit state, the "current" link and the
 * stashed package. A package is first made ready with update_check or check_and_fetch;
 * update_restart then hands over to the quit flow while the notebook is open, or installs at once
 * when the registry holds a NotebookClosedMark. A successful install points "current" at the new
 * folder under "versions", while a refused one leaves the link as it was. The last tests call the
 * install methods directly, without a command.
 */
#include "updates/commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "login_item/markers.hpp"
#include "quorvane_support/faults.hpp"
#include "shell/windows/notebook_presence.hpp"
#include "shell/windows/quit.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "updates/check.hpp"
#include "updates/tests/updater_harness.hpp"

namespace quorvane::updates {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::parsed;

class UpdateCommands : public dispatch::testing::DispatchTest {
protected:
    void SetUp() override {
        // The quit state is not part of the fixture and outlives a test, so it is cleared before
        // and after: a to_update left set by one test would make another fail.
        shell::reset_quit_state_for_tests();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its commands.
        ASSERT_TRUE(register_commands(dispatcher));
    }
    void TearDown() override { shell::reset_quit_state_for_tests(); }

    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison and not as an exception.
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Shares the base fixture's registry and sink with the dispatcher, so that the commands act on
    // this harness's updater and their announcements are counted here.
    testing::UpdaterHarness h{states, events};
};

TEST_F(UpdateCommands, status_and_prefs_answer_the_updater_status) {
    auto status = send("update_status");
    ASSERT_TRUE(status.reply.ok);
    EXPECT_EQ(parsed(status.reply)["phase"], nlohmann::json::parse(R"({"kind":"idle"})"));

    auto set = send("update_set_prefs", R"({"autoCheck":false,"popups":true})");
    ASSERT_TRUE(set.reply.ok) << set.reply.json;
    EXPECT_EQ(parsed(set.reply)["autoCheck"], false);
    EXPECT_EQ(parsed(set.reply)["popups"], true);
    // The exact bytes are compared, so the order of the keys and the nulls for unset values are
    // part of what this test fixes.
    EXPECT_EQ(slurp(h.updates->prefs_path()),
              R"({"autoCheck":false,"popups":true,"lastChecked":null,"toldAbout":null})");
    ASSERT_EQ(h.statuses().size(), 1u);
    EXPECT_EQ(h.statuses()[0]["autoCheck"], false);

    // The same values again still write and announce.
    fs::remove(h.updates->prefs_path());
    ASSERT_TRUE(send("update_set_prefs", R"({"autoCheck":false,"popups":true})").reply.ok);
    EXPECT_TRUE(fs::exists(h.updates->prefs_path()));
    EXPECT_EQ(h.statuses().size(), 2u);
}

// A full disk (the file replacement's fault point failing as one would):
// the switches stay as the file has them and the page is told why.
TEST_F(UpdateCommands, prefs_that_cannot_be_saved_answer_a_storage_error_and_stay_as_saved) {
    ASSERT_TRUE(send("update_set_prefs", R"({"autoCheck":false,"popups":true})").reply.ok);
    const std::string saved = slurp(h.updates->prefs_path());
    quorvane_support::faults::Plan plan;
    // The first fault point reached fails, which is the one in the replacement of the prefs file.
    plan.fail_at = 1;
    plan.fail_errno = ENOSPC;
    quorvane_support::faults::arm(plan);
    auto set = send("update_set_prefs", R"({"autoCheck":true,"popups":false})");
    // Disarmed before the first assertion, because a fatal one returns at once and would leave the
    // fault armed for later tests.
    quorvane_support::faults::disarm();
    ASSERT_FALSE(set.reply.ok);
    EXPECT_EQ(parsed(set.reply)["kind"], "storage");
    EXPECT_NE(parsed(set.reply)["message"].get<std::string>().find("No space left on device"), std::string::npos)
        << set.reply.json;
    // The reply alone is not enough: the switches in memory must match the file too, or the page
    // would show settings that are lost at the next start.
    EXPECT_FALSE(h.updates->status().auto_check);
    EXPECT_TRUE(h.updates->status().popups);
    EXPECT_EQ(slurp(h.updates->prefs_path()), saved);
    // The one status is from the first, successful save; the failed one announces nothing.
    EXPECT_EQ(h.statuses().size(), 1u);
}

TEST_F(UpdateCommands, prefs_without_both_booleans_are_refused_before_anything_changes) {
    // The last row has both keys but a number for one of them: 1 is not accepted as true.
    for (const char* args :
         {R"({"autoCheck":false})", R"({"popups":true})", R"({"autoCheck":1,"popups":true})"}) {
        auto sent = send("update_set_prefs", args);
        EXPECT_FALSE(sent.reply.ok) << args;
    }
    EXPECT_FALSE(fs::exists(h.updates->prefs_path()));
    EXPECT_TRUE(h.statuses().empty());
    // Still the default, so the autoCheck given in the first row was not applied before the
    // missing popups was noticed.
    EXPECT_TRUE(h.updates->status().auto_check);
}

// The page is told before any check whether this copy installs its own
// updates: an install root it may write does; a build folder or a system
// path does not (an install it may not write is installs_at_quit's own test,
// run unprivileged).
TEST_F(UpdateCommands, the_status_says_whether_this_copy_updates_itself) {
    // The shape that counts as an install: the program inside a version's folder under the root.
    const fs::path inside = h.root / "versions" / "1.0.2" / "bin" / "quorvane";
    const struct {
        fs::path executable;
        bool updates_itself;
    } cases[] = {
        {inside, true},
        {"/usr/bin/quorvane", false},
        {h.folder.path() / "build" / "desktop" / "quorvane", false},
    };
    for (const auto& c : cases) {
        // One harness serves all rows because the answer follows the path set last, even after an
        // earlier status was sent.
        h.updates->use_executable(c.executable);
        auto status = send("update_status");
        ASSERT_TRUE(status.reply.ok);
        EXPECT_EQ(parsed(status.reply)["updatesItself"], c.updates_itself) << c.executable;
    }
}

TEST_F(UpdateCommands, a_copy_outside_an_install_root_does_not_update_itself) {
    h.updates->use_executable("/usr/bin/quorvane");
    auto check = send("update_check");
    // The command itself succeeds: a check that cannot run is reported in the phase, not as an
    // error reply.
    ASSERT_TRUE(check.reply.ok);
    const auto failed =
        nlohmann::json::parse(R"({"kind":"failed","reason":"this build doesn't update itself"})");
    EXPECT_EQ(parsed(check.reply)["phase"], failed);
    // A single status, the failure: this copy is turned away before "checking" is announced or a
    // manifest is requested.
    ASSERT_EQ(h.statuses().size(), 1u);
    EXPECT_EQ(h.statuses()[0]["phase"], failed);
    EXPECT_EQ(h.manifest_requests(), 0u);

    auto restart = send("update_restart");
    // Unlike the check, the restart answers with an error, since it was asked to act on an update
    // that is not there.
    ASSERT_FALSE(restart.reply.ok);
    const auto error = parsed(restart.reply);
    EXPECT_EQ(error["kind"], "invalidArgument");
    EXPECT_NE(error["message"].get<std::string>().find("update"), std::string::npos);
    EXPECT_NE(error["message"].get<std::string>().find("there is no update waiting"),
              std::string::npos);
}

TEST_F(UpdateCommands, check_runs_at_once_and_answers_the_outcome) {
    h.updates->lock()->prefs.auto_check = false;  // the command does not look at it
    h.offer("1.0.3", std::nullopt, "Notes");
    auto check = send("update_check");
    ASSERT_TRUE(check.reply.ok) << check.reply.json;
    EXPECT_EQ(parsed(check.reply)["phase"],
              nlohmann::json::parse(R"({"kind":"ready","version":"1.0.3","notes":"Notes"})"));
    EXPECT_EQ(h.phases_of("checking").size(), 1u);
    EXPECT_EQ(h.notices(), 0u);
}

TEST_F(UpdateCommands, restart_with_nothing_waiting_fails_and_changes_nothing) {
    auto restart = send("update_restart");
    ASSERT_FALSE(restart.reply.ok);
    EXPECT_EQ(parsed(restart.reply)["kind"], "invalidArgument");
    EXPECT_EQ(h.updates->status().phase, Phase::idle());
    EXPECT_FALSE(shell::quit_state().to_update.load());
}

TEST_F(UpdateCommands, restart_while_installing_answers_null_and_starts_nothing) {
    // Set directly, to hold the updater in a phase that is otherwise passed through during an
    // install.
    h.updates->set_phase(Phase::installing("1.0.3"));
    auto restart = send("update_restart");
    // A second request during an install is not an error, so asking twice does no harm.
    ASSERT_TRUE(restart.reply.ok);
    EXPECT_EQ(restart.reply.json, "null");
    EXPECT_FALSE(shell::quit_state().to_update.load());
}

TEST_F(UpdateCommands,
       restart_with_the_notebook_open_hands_over_to_the_quit_flow_before_installing) {
    h.offer("1.0.3");
    check_and_fetch(*h.app, false);
    // Fatal, because without a waiting update the restart would fail for another reason and say
    // nothing about the notebook.
    ASSERT_TRUE(h.updates->ready_version());
    auto restart = send("update_restart");
    ASSERT_TRUE(restart.reply.ok) << restart.reply.json;
    EXPECT_EQ(restart.reply.json, "null");
    EXPECT_TRUE(shell::quit_state().to_update.load());
    // Nothing is installed yet: the link is unchanged and the update still waits, since the quit
    // flow has to finish with the open notebook first.
    EXPECT_EQ(fs::read_symlink(h.root / "current"), fs::path("versions") / "1.0.2");
    EXPECT_TRUE(h.updates->ready_version());
    EXPECT_FALSE(h.platform.restart_requested());
}

TEST_F(UpdateCommands, restart_with_the_notebook_closed_installs_and_asks_for_the_restart) {
    // The presence of this mark in the registry is what says the notebook is closed; without it
    // the command takes the quit route.
    states.manage_new<shell::NotebookClosedMark>();
    states.manage_new<login_item::ShowAtNextStart>(h.folder.path() / "data" / "show-at-next-start");
    h.offer("1.0.3");
    check_and_fetch(*h.app, false);
    const auto package = h.updates->lock()->ready->stashed.path;
    auto restart = send("update_restart");
    ASSERT_TRUE(restart.reply.ok) << restart.reply.json;
    EXPECT_EQ(fs::read_symlink(h.root / "current"), fs::path("versions") / "1.0.3");
    // Read through the link, which shows that the new folder is really there and complete enough
    // to use, not just named by "current".
    EXPECT_EQ(slurp(h.root / "current" / "VERSION"), "1.0.3\n");
    // The version being replaced keeps its folder, from which this process is still running.
    EXPECT_TRUE(fs::exists(h.root / "versions" / "1.0.2"));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_TRUE(fs::exists(h.folder.path() / "data" / "show-at-next-start"));
    EXPECT_EQ(h.updates->status().phase, Phase::installing("1.0.3"));
    EXPECT_TRUE(h.platform.restart_requested());
}

TEST_F(UpdateCommands, the_restart_marker_never_writes_through_a_planted_link) {
    // A link planted at the marker's path is replaced by the marker; one
    // planted at the sibling it is written through makes the write refuse.
    // Either way the file the link points at keeps its bytes, and the
    // install goes ahead.
    struct Case {
        const char* planted_at;
        bool marker_written;
    };
    for (const Case c : {Case{"show-at-next-start", true}, Case{"show-at-next-start.tmp", false}}) {
        SCOPED_TRACE(c.planted_at);
        dispatch::StateRegistry s;
        dispatch::RecordingEventSink e;
        testing::UpdaterHarness here{s, e};
        const fs::path data = here.folder.path() / "data";
        const fs::path marker = data / "show-at-next-start";
        s.manage_new<login_item::ShowAtNextStart>(marker);
        const fs::path victim = here.folder.path() / "victim";
        quorvane::testing::write_file(victim, "keep these bytes");
        // The folder has to exist before a link can be planted in it; no error is raised when it
        // is already there.
        fs::create_directories(data);
        fs::create_symlink(victim, data / c.planted_at);
        here.offer("1.0.3");
        check_and_fetch(*here.app, false);
        // Called directly, so that the outcome depends on the marker and the package alone and not
        // on the notebook's state.
        ASSERT_TRUE(here.updates->install_for_restart());
        EXPECT_EQ(slurp(victim), "keep these bytes");
        EXPECT_EQ(fs::read_symlink(here.root / "current"), fs::path("versions") / "1.0.3");
        // symlink_status looks at the path itself. Following links would report the victim, a
        // regular file, and the check would pass even with the planted link still in place. In the
        // second row nothing exists at the marker's path, so the result is false.
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(marker)), c.marker_written);
        if (c.marker_written) {
            EXPECT_EQ(fs::file_size(marker), 0u);
        }
    }
}

TEST_F(UpdateCommands, a_failed_install_for_a_restart_leaves_nothing_behind) {
    states.manage_new<shell::NotebookClosedMark>();
    states.manage_new<login_item::ShowAtNextStart>(h.folder.path() / "data" / "show-at-next-start");
    h.offer("1.0.3");
    check_and_fetch(*h.app, false);
    // Checked beforehand so that the missing offer after the failure means it was withdrawn, not
    // that it was never made.
    ASSERT_TRUE(h.tray_offers_update());
    const auto package = h.updates->lock()->ready->stashed.path;
    // Same path, other bytes: the package passed its check when downloaded, so only the hash taken
    // again before installing can notice.
    quorvane::testing::write_file(package, "changed after it was checked");
    auto restart = send("update_restart");
    ASSERT_FALSE(restart.reply.ok);
    EXPECT_NE(parsed(restart.reply)["message"].get<std::string>().find(kChangedOnDisk),
              std::string::npos);
    EXPECT_EQ(h.updates->status().phase, Phase::failed(std::string(kChangedOnDisk)));
    EXPECT_FALSE(h.tray_offers_update());
    // The marker must not outlast a failed install, or the next ordinary start would act on a
    // restart that never took place.
    EXPECT_FALSE(fs::exists(h.folder.path() / "data" / "show-at-next-start"));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(h.updates->ready_version(), std::nullopt);
    EXPECT_EQ(fs::read_symlink(h.root / "current"), fs::path("versions") / "1.0.2");
}

// A package signed by the release key whose links, each inside on its own,
// chain up to the data folder: refused, and "current" stays.
TEST_F(UpdateCommands, a_signed_package_whose_links_chain_out_of_its_folder_is_refused) {
    states.manage_new<shell::NotebookClosedMark>();
    const fs::path data = h.folder.path() / "data";
    fs::create_directories(data);
    // Read as text, the last target goes four names down and three up, ending inside at "d/data".
    // On disk "d/l1" is the package's own folder, so "d/l1/d/l1" is still that folder and the
    // three ".." climb out of it. Links therefore have to be judged by where they resolve, not by
    // counting names.
    h.offer("1.0.3", std::nullopt, std::nullopt, 0,
            {{"d", "", AE_IFDIR, 0755},
             {"d/l1", "", AE_IFLNK, 0777, ".."},
             {"notebook", "", AE_IFLNK, 0777, "d/l1/d/l1/../../../data"}});
    check_and_fetch(*h.app, false);
    ASSERT_TRUE(h.tray_offers_update());
    auto restart = send("update_restart");
    ASSERT_FALSE(restart.reply.ok);
    EXPECT_NE(parsed(restart.reply)["message"].get<std::string>().find("a link that leaves its folder"),
              std::string::npos)
        << restart.reply.json;
    EXPECT_EQ(fs::read_symlink(h.root / "current"), fs::path("versions") / "1.0.2");
    // A refused package also leaves no partly unpacked folder beside the installed one.
    for (const auto& entry : fs::directory_iterator(h.root / "versions"))
        EXPECT_EQ(entry.path().filename(), "1.0.2") << entry.path();
}

TEST_F(UpdateCommands, install_at_quit_installs_and_removes_the_package_either_way) {
    for (bool damaged : {false, true}) {
        dispatch::StateRegistry s;
        dispatch::RecordingEventSink e;
        testing::UpdaterHarness x(s, e);
        x.offer("1.0.3");
        check_and_fetch(*x.app, false);
        const auto package = x.updates->lock()->ready->stashed.path;
        if (damaged) quorvane::testing::write_file(package, "changed");
        x.updates->install_at_quit();
        // The file goes even when the install is refused, so a damaged package is not tried again
        // at each quit.
        EXPECT_FALSE(fs::exists(package)) << damaged;
        EXPECT_EQ(x.updates->ready_version(), std::nullopt);
        EXPECT_EQ(fs::read_symlink(x.root / "current"),
                  fs::path("versions") / (damaged ? "1.0.2" : "1.0.3"));
        x.updates->install_at_quit();  // nothing waits: nothing happens
    }
}

}  // namespace
}  // namespace quorvane::updates
