// A data folder the program cannot make private (another user's, or on a
// read-only disk) still reaches the notebook step, whose closed state says
// why in the system's words; one already private is used as it is. Each
// runs as a user without privileges, since root may change any folder's
// mode; the read-only disk is a small tmpfs in a private mount namespace.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/folders.hpp"
#include "app/setup.hpp"
#include "notebook_open/notebook_open.hpp"
#include "shell/headless/headless_platform.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/notebook_presence.hpp"
#include "test_support/unprivileged.hpp"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::run_unprivileged;

// The whole set-up over `data`, as the unprivileged user; answers the
// closed notebook's reason, or "" when it opened.
void expect_closed_with(const fs::path& home, const fs::path& data, const std::string& words) {
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    SetupInputs inputs;
    inputs.folders.data = data;
    inputs.folders.state = home / "state";
    inputs.folders.logs = home / "state" / "logs";
    shell::headless::HeadlessPlatform platform;
    dispatch::StateRegistry states;
    dispatch::NullEventSink events;
    shell::AppHandle app(platform, states, events, {"quorvane"});
    shell::WindowSpec main;
    main.label = shell::kMain;
    main.visible = false;
    ASSERT_TRUE(platform.create_window(main));
    auto done = setup(app, inputs);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(platform.window(shell::kMain)->visible);
    EXPECT_TRUE(states.has<shell::NotebookClosedMark>());
    auto closed = states.get<notebook_open::NotebookClosed>();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->failure(), notebook_open::OpenFailure::CannotOpen);
    EXPECT_NE(closed->reason().find(words), std::string::npos) << closed->reason();
    EXPECT_NE(closed->reason().find(data.string()), std::string::npos) << closed->reason();
    // A try again checks the folder first and says the same.
    EXPECT_EQ(closed->try_again(), notebook_open::OpenFailure::CannotOpen);
    EXPECT_NE(closed->reason().find(words), std::string::npos) << closed->reason();
    EXPECT_FALSE(fs::exists(data / "quorvane.db"));
}

TEST(DataFolder, another_users_folder_reaches_the_closed_notebook_in_words) {
    if (!quorvane::testing::drops_privileges()) GTEST_SKIP() << "needs root to make a folder of another user";
    quorvane::testing::UnprivilegedFolder home;
    ASSERT_TRUE(home.ready());
    const fs::path data = home.path() / "quorvane";
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);  // root's, after a run under sudo
    const int status = run_unprivileged(home.path(), [&] {
        expect_closed_with(home.path(), data, "Operation not permitted (it belongs to another user)");
    });
    EXPECT_TRUE(quorvane::testing::exited_cleanly(status)) << status;
}

TEST(DataFolder, a_read_only_disk_refuses_an_open_folder_and_keeps_a_private_one) {
    if (!quorvane::testing::drops_privileges()) GTEST_SKIP() << "needs root for a mount namespace";
    quorvane::testing::UnprivilegedFolder home;
    ASSERT_TRUE(home.ready());
    const fs::path disk = home.path() / "disk";
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    const int status = run_unprivileged(home.path(), [] {});  // the user exists and may enter
    ASSERT_TRUE(quorvane::testing::exited_cleanly(status));

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root in a mount namespace of its own: the disk is mounted, its two
        // folders laid out, and the disk made read-only before the user runs.
        const fs::path open_folder = disk / "open", private_folder = disk / "private";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0 ||
            ::mkdir(open_folder.c_str(), 0755) != 0 || ::mkdir(private_folder.c_str(), 0700) != 0 ||
            ::chown(open_folder.c_str(), quorvane::testing::kUnprivilegedId, quorvane::testing::kUnprivilegedId) != 0 ||
            ::chown(private_folder.c_str(), quorvane::testing::kUnprivilegedId, quorvane::testing::kUnprivilegedId) != 0 ||
            ::mount("none", disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m,mode=0755") != 0)
            ::_exit(4);
        const int inner = run_unprivileged(home.path(), [&] {
            EXPECT_TRUE(ensure_private_folder(private_folder));
            expect_closed_with(home.path(), open_folder, "Read-only file system");
        });
        ::_exit(quorvane::testing::exited_cleanly(inner) ? 0 : 1);
    }
    int waited = 0;
    ASSERT_EQ(::waitpid(pid, &waited, 0), pid);
    EXPECT_TRUE(quorvane::testing::exited_cleanly(waited)) << waited;
}

}  // namespace
}  // namespace quorvane::app
