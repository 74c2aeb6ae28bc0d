/*
 * Tests the start-up decision, the quoting of the program path and the autostart entry against
 * real files in temporary folders. The marker tests call the functions directly with a folder and
 * an argument list. The entry tests share a fixture that redirects XDG_CONFIG_HOME for the length
 * of a test, and cover switching on and off, settling the choice at launch and a write that fails
 * part way.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "login_item/autostart.hpp"
#include "login_item/markers.hpp"

namespace quorvane::login_item {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;

TEST(HiddenAtThisStart, follows_the_argument_and_the_markers) {
    // The first three fields set up a start; hidden and once_left are what must hold after it.
    // once_left is false in every row, since a start that finds the one-shot marker removes it.
    struct Case {
        bool at_login;
        bool show_once;
        bool show_always;
        bool hidden;
        bool once_left;
    };
    const Case cases[] = {
        {true, false, false, true, false},
        {true, true, false, false, false},
        {true, false, true, false, false},
        {false, false, false, false, false},
        {false, true, false, false, false},  // a plain start consumes the one-shot marker too
    };
    for (const auto& c : cases) {
        // A new folder for each row keeps the markers of one case out of the next.
        TempFolder data;
        if (c.show_once) {
            ASSERT_TRUE(write_marker(data.path() / kShowAtNextStartFile));
        }
        if (c.show_always) {
            ASSERT_TRUE(write_marker(data.path() / kShowWindowAtLoginFile));
        }
        std::vector<std::string> args = {"quorvane"};
        if (c.at_login) args.push_back("--at-login");
        EXPECT_EQ(hidden_at_this_start(data.path(), args), c.hidden);
        EXPECT_EQ(marker_exists(data.path() / kShowAtNextStartFile), c.once_left);
        // The standing marker must outlast the start, unlike the one-shot marker.
        EXPECT_EQ(marker_exists(data.path() / kShowWindowAtLoginFile), c.show_always);
    }
}

TEST(HiddenAtThisStart, the_one_shot_marker_shows_one_start_only) {
    TempFolder data;
    ShowAtNextStart once{data.path() / kShowAtNextStartFile};
    ASSERT_TRUE(show_at_next_start(once, true));
    const std::vector<std::string> args = {"quorvane", "--at-login"};
    EXPECT_FALSE(hidden_at_this_start(data.path(), args));
    // The same arguments now give the opposite answer, because the call before removed the marker.
    EXPECT_TRUE(hidden_at_this_start(data.path(), args));
    ASSERT_TRUE(show_at_next_start(once, true));
    // Switching off before any start withdraws the request, so the last check finds the window
    // hidden again.
    ASSERT_TRUE(show_at_next_start(once, false));
    ASSERT_TRUE(show_at_next_start(once, false));  // removing twice is fine
    EXPECT_TRUE(hidden_at_this_start(data.path(), args));
}

TEST(Autostart, the_program_path_is_quoted_for_the_exec_line) {
    EXPECT_EQ(exec_line("/opt/quorvane/bin/quorvane"), R"("/opt/quorvane/bin/quorvane" --at-login)");
    // A percent sign introduces a field code in an Exec line, so a literal one is doubled: 100% is
    // written as 100%%.
    EXPECT_EQ(exec_line("/a b/100%/x"), R"("/a b/100%%/x" --at-login)");
    // `"` becomes \" for Exec, and each backslash is doubled for the file.
    EXPECT_EQ(exec_line(R"(/a"b$c)"), R"("/a\\"b\\$c" --at-login)");
}

// Gives each test its own configuration folder and puts the variable back afterwards, because the
// environment belongs to the whole test process.
class AutostartFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable is remembered as an empty string, which TearDown reads as a reason to
        // unset it again.
        old_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }
    void TearDown() override {
        if (old_.empty()) ::unsetenv("XDG_CONFIG_HOME");
        else ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    }
    fs::path entry() const { return config_.path() / "autostart" / kEntryName; }

    TempFolder config_;
    TempFolder data_;
    std::string old_;
};

TEST_F(AutostartFolder, turning_on_twice_writes_the_entry_once) {
    ASSERT_TRUE(turn_on());
    struct stat first{};
    ASSERT_EQ(::stat(entry().c_str(), &first), 0);
    ASSERT_TRUE(turn_on());
    struct stat second{};
    ASSERT_EQ(::stat(entry().c_str(), &second), 0);
    // A replacement through a sibling and a rename would normally bring a new inode number, so an
    // equal number shows that the second call left the file alone.
    EXPECT_EQ(first.st_ino, second.st_ino);  // not replaced
    EXPECT_NE(read_file(entry()).find("--at-login"), std::string::npos);
    EXPECT_TRUE(*enabled());
    ASSERT_TRUE(turn_off());
    EXPECT_FALSE(*enabled());
    // Turning off what is already off counts as success.
    EXPECT_TRUE(turn_off());
}

TEST_F(AutostartFolder, the_launch_settles_the_choice_with_the_entry) {
    ChoseStartAtLogin chose{data_.path() / kChoseStartAtLoginFile};

    // An entry without the marker counts as the user's choice, and is
    // re-pointed at this program.
    ASSERT_TRUE(write_entry(entry().parent_path(), entry_text("/old/copy")));
    settle(&chose);
    EXPECT_TRUE(marker_exists(chose.path));
    EXPECT_EQ(read_file(entry()), entry_text(*running_program()));

    // Removed outside the application: the choice is forgotten.
    fs::remove(entry());
    // With the marker present and the entry gone, settle drops the marker instead of writing the
    // entry back.
    settle(&chose);
    EXPECT_FALSE(marker_exists(chose.path));
    EXPECT_FALSE(fs::exists(entry()));
}

// A write the file system refuses part way (a file-size limit makes the
// write fail with EFBIG, in a child of its own): the entry stays as it was
// and no half-written sibling is left.
TEST_F(AutostartFolder, an_entry_whose_write_fails_leaves_no_sibling_behind) {
    const fs::path folder = entry().parent_path();
    // Run without and with an earlier entry: the first must end with no entry, the second with the
    // old text untouched.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier entry" : "no entry yet");
        if (earlier) {
            ASSERT_TRUE(write_entry(folder, entry_text("/old/copy")));
        }
        // The size limit and the ignored signal apply to a whole process, so they are set in a
        // child and the test process keeps its own.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit is 16 bytes and the path alone has more than 200, so the write cannot
            // complete. SIGXFSZ is ignored because its default action would kill the child before
            // write could return EFBIG.
            const rlimit small{16, 16};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::_exit(write_entry(folder, entry_text("/new/copy/" + std::string(200, 'x'))) ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit status has a meaning only if the child ended by exiting and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3) << "the write was expected to fail";
        // symlink_status does not follow links, so even a dangling link left under the sibling's
        // name would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(kEntryName) + ".tmp"))));
        if (earlier) {
            EXPECT_EQ(read_file(entry()), entry_text("/old/copy"));
        } else {
            EXPECT_FALSE(fs::exists(entry()));
        }
    }
}

}  // namespace
}  // namespace quorvane::login_item
