/*
 * Checks the tray icon, its menu and the application menu on the headless platform. SetUp builds a
 * hidden main window and the tray; the tests then choose items by id and look at window
 * visibility, the events sent to quick capture and the recorded quit cause. That cause is
 * process-wide state, so it is reset before each test. One test runs the real event loop on a
 * second thread to follow a quit through to its log line.
 */
#include "shortcuts/tray.hpp"

#include <gtest/gtest.h>

#include "diag/log.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/quit.hpp"
#include "shortcuts/tests/desk.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::shortcuts {
namespace {

using shell::MenuItem;

// Flattens a menu into comparable strings: a separator becomes "-", another item its id, a space
// and its text, as in "qc_quit Quit Quorvane".
std::vector<std::string> lines(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const MenuItem& item : items)
        out.push_back(item.is_separator() ? "-" : item.id + " " + item.text);
    return out;
}

const std::vector<std::string> kMenu = {"qc_new_note New note",
                                        "qc_start_voice Start voice capture",
                                        "-",
                                        "qc_open_main Open Quorvane",
                                        "-",
                                        "qc_quit Quit Quorvane"};

class Tray : public ::testing::Test, protected testing::Desk {
protected:
    void SetUp() override {
        shell::reset_quit_state_for_tests();
        // The main window starts hidden, so a test can tell whether a menu item showed it.
        ASSERT_TRUE(
            platform.create_window({.label = shell::kMain, .title = "Quorvane", .visible = false}));
        ASSERT_TRUE(create_tray(app));
    }
};

TEST_F(Tray, is_built_with_its_id_tooltip_icon_and_menu) {
    const auto tray = platform.tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->id, "quorvane-tray");
    EXPECT_EQ(tray->tooltip, "Quorvane");
    EXPECT_EQ(tray->icon_size, 44);
    // 7744 is 44 × 44 × 4, that is four bytes for each pixel of the square icon.
    EXPECT_EQ(tray->icon_bytes, 7744u);
    EXPECT_EQ(lines(tray->items), kMenu);
}

TEST_F(Tray, an_update_puts_its_restart_first_and_its_end_takes_it_away) {
    show_update_in_tray(app, "1.4.2");
    auto with = kMenu;
    // The update adds two entries in front, the restart item and a separator, and leaves the usual
    // menu after them unchanged.
    with.insert(with.begin(), {"update_restart Restart to Update (1.4.2)", "-"});
    EXPECT_EQ(lines(platform.tray()->items), with);
    show_update_in_tray(app, std::nullopt);
    EXPECT_EQ(lines(platform.tray()->items), kMenu);
}

TEST_F(Tray, without_a_tray_an_update_changes_nothing) {
    // With the tray gone, announcing an update must neither fail nor bring the tray back.
    platform.menus().release_tray();
    show_update_in_tray(app, "1.4.2");
    EXPECT_FALSE(platform.tray());
}

TEST_F(Tray, is_released_first_at_exit) {
    app.release_at_exit();
    EXPECT_FALSE(platform.tray());
}

TEST_F(Tray, its_items_open_quick_capture_and_main_and_an_unknown_id_does_nothing) {
    struct Case {
        const char* item;
        std::vector<std::string> events;
        bool main_visible;
    };
    const Case cases[] = {
        {"qc_new_note", {R"(quickcapture:summon {"mode":"compose"})"}, false},
        {"qc_start_voice", {R"(quickcapture:summon {"mode":"recording"})"}, false},
        {"qc_open_main", {}, true},
        {"no_such_item", {}, false},
    };
    for (const Case& c : cases) {
        // Both windows are hidden and old events dropped before each case, so what is seen
        // afterwards comes from that one item.
        shell::hide_qc(platform);
        (void)platform.hide(shell::kMain);
        forget_received();
        // Choosing reports success even for "no_such_item"; that the id is unknown shows only in
        // the lack of any effect.
        ASSERT_TRUE(platform.choose_tray_item(c.item));
        EXPECT_EQ(received(), c.events) << c.item;
        EXPECT_EQ(platform.window(shell::kMain)->visible, c.main_visible) << c.item;
    }
    // None of the four items asks to quit, so the cause still has the value it has after a reset.
    EXPECT_EQ(std::string(shell::quit_cause().text()), "system");
}

// Unlike the quick-capture key, which toggles, a second activation summons the window again: two
// activations give two summon events and no dismiss.
TEST_F(Tray, activating_the_icon_presents_compose_even_when_shown) {
    ASSERT_TRUE(platform.activate_tray());
    ASSERT_TRUE(platform.activate_tray());
    EXPECT_EQ(received(),
              (std::vector<std::string>(2, R"(quickcapture:summon {"mode":"compose"})")));
}

TEST_F(Tray, quit_records_the_tray_as_cause_again_after_a_taken_back_quit) {
    ASSERT_TRUE(platform.choose_tray_item("qc_quit"));
    EXPECT_EQ(std::string(shell::quit_cause().text()), "tray");
    // Taking a quit back clears the recorded cause, so the next writer, here "menu", can set it.
    shell::quit_taken_back();
    shell::note_quit_cause("menu");
    ASSERT_TRUE(platform.choose_tray_item("qc_quit"));
    EXPECT_EQ(std::string(shell::quit_cause().text()), "menu");  // the first writer wins
    shell::quit_taken_back();
    ASSERT_TRUE(platform.choose_tray_item("qc_quit"));
    EXPECT_EQ(std::string(shell::quit_cause().text()), "tray");
}

TEST_F(Tray, quit_through_the_running_loop_logs_its_cause_and_code) {
    // The log is the process's: its folder lives as long as the process.
    static quorvane::testing::TempFolder folder;
    if (!diag::installed()) {
        auto log = diag::Log::start(folder.path() / "logs", std::nullopt, {});
        ASSERT_TRUE(log);
        diag::install(std::move(log));
    }
    const auto log_file = diag::installed()->folder() / "diagnostic.log";
    // The log may already hold lines from earlier in the process, so its present size marks where
    // this test's text begins.
    const auto before = quorvane::testing::read_file(log_file).size();
    shell::Hooks hooks;
    hooks.run_event = [this](shell::RunEvent& e) { shell::on_run_event(app, e); };
    // The loop blocks until the quit completes, so it gets its own thread. The wait that follows
    // keeps the item from being chosen before the loop is running.
    std::thread loop([&] { (void)platform.run(hooks); });
    while (!platform.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shell::quit_state().timings.grace =
        std::chrono::milliseconds(20);  // the page never answers its flush
    ASSERT_TRUE(platform.choose_tray_item("qc_quit"));
    // Joining means the loop has ended, so the quit's log line can be looked for in the file.
    loop.join();
    const auto written = quorvane::testing::read_file(log_file).substr(before);
    // The run field sits between the name and the fields.
    const auto at = written.find("INFO app.quit_requested ");
    // Cuts out the single line from the match to its newline, so the expected ending is compared
    // with that line and not with the end of the whole log.
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_TRUE(written.substr(at, written.find('\n', at) - at).ends_with(" cause=tray code=0"))
        << written;
}

TEST_F(Tray, restart_to_update_quits_for_the_update) {
    show_update_in_tray(app, "1.4.2");
    ASSERT_TRUE(platform.choose_tray_item("update_restart"));
    EXPECT_EQ(std::string(shell::quit_cause().text()), "update");
    // The cause alone is not enough: this separate flag also marks the quit as one that leads to
    // the update.
    EXPECT_TRUE(shell::quit_state().to_update.load());
}

TEST_F(Tray, the_application_menu_quits_with_the_menu_as_cause) {
    ASSERT_TRUE(install_app_menu(app));
    EXPECT_EQ(platform.app_menu(),
              (std::vector<MenuItem>{{"app_quit", "Quit Quorvane", "CmdOrCtrl+Q"}}));
    // An id the handler does not know is accepted but leaves the cause at "system", which shows
    // that the next choice is what sets it to "menu".
    ASSERT_TRUE(platform.choose_app_menu_item("something_else"));
    EXPECT_EQ(std::string(shell::quit_cause().text()), "system");
    ASSERT_TRUE(platform.choose_app_menu_item("app_quit"));
    EXPECT_EQ(std::string(shell::quit_cause().text()), "menu");
}

}  // namespace
}  // namespace quorvane::shortcuts
