// The desktop program under a virtual X server and a private session bus
// with a notification server: a reminder due a few seconds after start-up
// reaches the server at its time with its actions, and the server's click
// on it shows the main window, hidden at a login start (the session has a
// tray host: without one a login start shows the window minimised).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <string>
#include <vector>

#include "shell/tests/fake_watcher.hpp"
#include "test_support/notice_server.hpp"
#include "test_support/private_bus.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::notifications {
namespace {

namespace fs = std::filesystem;
namespace storage = quorvane_storage;
using namespace std::chrono_literals;
using quorvane::testing::NoticeServer;
using quorvane::testing::PrivateBus;
using quorvane::testing::VirtualDisplay;

fs::path program() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane";
}

class DesktopAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(program())) GTEST_SKIP() << "the program is not built beside the tests";
        if (!display.running()) GTEST_SKIP() << "no X server could be started";
        ASSERT_TRUE(bus.ready());
        ASSERT_TRUE(server.start());
        watcher = std::make_unique<quorvane::testing::FakeWatcher>(bus.address());
        ASSERT_TRUE(watcher->owned());
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            quorvane::testing::wait_for(pid, 5s);
        }
    }

    // A notebook holding one timed reminder, due at `due`.
    void write_reminder(std::chrono::system_clock::time_point due) {
        const fs::path data = folder.path() / "data" / "quorvane";
        fs::create_directories(data);
        auto db =
            storage::setup::open((data / "quorvane.db").string(), storage::setup::Role::Writer,
                                 storage::categories::register_collation);
        ASSERT_TRUE(db);
        const auto now = storage::domain::to_timestamp(std::chrono::system_clock::now());
        auto entry = storage::repository::Entry::make(
            *storage::domain::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
            "Water the plants", now);
        entry.kind = storage::domain::EntryKind::Reminder;
        entry.dueDate = storage::domain::to_timestamp(due);
        entry.hasTime = true;
        ASSERT_TRUE(storage::repository::upsert(*db, entry));
    }

    void launch(std::vector<std::string> args) {
        const fs::path home = folder.path();
        std::vector<std::string> argv = {
            "/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_STATE_HOME=" + (home / "state").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + home.string(),
            "DISPLAY=" + display.name(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "TZ=UTC",
            // No GPU on the virtual server, no accessibility bus of its own.
            "WEBKIT_DISABLE_DMABUF_RENDERER=1", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
            "NO_AT_BRIDGE=1", "GTK_A11Y=none", "GSETTINGS_BACKEND=memory", program().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = quorvane::testing::spawn(argv);
        ASSERT_GT(pid, 0);
    }

    // The main window, found by its class: the tray's stand-in window has
    // the same title.
    bool main_viewable() {
        const std::string x = "xwininfo -display " + display.name();
        const std::string command =
            x + " -id $(" + x +
            " -root -tree | grep -F '\"Quorvane\": (\"quorvane\" \"Quorvane\")' | "
            "awk 'NR==1 {print $1}') 2>/dev/null | grep -q IsViewable";
        return std::system(command.c_str()) == 0;
    }

    quorvane::testing::TempFolder folder;
    VirtualDisplay display;
    PrivateBus bus;
    NoticeServer server{bus, "body actions"};
    std::unique_ptr<quorvane::testing::FakeWatcher> watcher;
    pid_t pid = -1;
};

TEST_F(DesktopAlerts, a_due_reminder_reaches_the_server_on_time_and_its_click_shows_main) {
    // After the reminder thread's first pass, which waits up to 10 s for the page's
    // configuration, and after a start that a busy machine can make slow: a
    // reminder that fell due before the program ran would ring at its first
    // pass, which shows nothing of being on time.
    const auto due = std::chrono::system_clock::now() + 30s;
    write_reminder(due);
    launch({"--at-login"});
    std::vector<std::string> calls;
    ASSERT_TRUE(PrivateBus::wait_for([&] { return !(calls = server.notifies()).empty(); }, 60s))
        << quorvane::testing::read_file(folder.path() / "state" / "quorvane" / "logs" / "diagnostic.log");
    const std::string& call = calls.front();
    EXPECT_NE(call.find("\"Reminder\" \"Water the plants\" [\"default\", \"Open\"]"),
              std::string::npos)
        << call;
    // The log line starts with the server's clock reading in seconds.
    const double at = std::stod(call.substr(0, call.find(' ')));
    const double due_s = std::chrono::duration<double>(due.time_since_epoch()).count();
    EXPECT_GE(at, due_s - 0.05) << call << " due " << std::to_string(due_s);
    // On time means at the due moment, not at the next minute's pass: a
    // busy machine may add seconds, never the better part of a minute.
    EXPECT_LE(at, due_s + 10.0) << call << " due " << std::to_string(due_s);
    EXPECT_FALSE(main_viewable());

    ASSERT_TRUE(server.emit("ActionInvoked", "us", "[<uint32 1>, <'default'>]"));
    EXPECT_TRUE(PrivateBus::wait_for([&] { return main_viewable(); }, 10s))
        << quorvane::testing::read_file(folder.path() / "state" / "quorvane" / "logs" /
                                        "diagnostic.log");
}

}  // namespace
}  // namespace quorvane::notifications
