// The desktop program under a virtual X server and a private session bus
// with a tray host of our own: its tray item registers, the menu it exports
// reads as the tray menu, its second activation brings quick capture up,
// its "New note" shows the capture card that saves the words typed into it,
// and its Quit (or Ctrl+Q in the main window) ends the program through the
// quit flow with the right cause. Without a tray host the program still
// runs, and closing its window minimises it instead of hiding it, with one
// notification saying so. Screenshots go to the test's folder.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/notice_server.hpp"
#include "shell/tests/fake_watcher.hpp"
#include "test_support/private_bus.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/temp_folder.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "shell/tests/x_windows.hpp"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::testing::FakeWatcher;
using quorvane::testing::PrivateBus;
using quorvane::testing::VirtualDisplay;

fs::path program() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane";
}

// The program on the display and the bus, in a home of its own.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(program())) GTEST_SKIP() << "the program is not built beside the tests";
        if (!display.running()) GTEST_SKIP() << "no X server could be started";
        ASSERT_TRUE(bus.ready());
        if (with_tray_host()) {
            watcher = std::make_unique<FakeWatcher>(bus.address(), watcher_answers_first());
            ASSERT_TRUE(watcher->owned());
        }
        pid = quorvane::testing::spawn(
            quorvane::testing::desktop_program_argv(folder.path(), display.name(), bus.address(), program()));
        ASSERT_GT(pid, 0);
        connection = g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_TRUE(connection);
        x = XOpenDisplay(display.name().c_str());
        ASSERT_TRUE(x);
    }
    void TearDown() override {
        if (pid > 0 && exit_status < 0) {
            ::kill(pid, SIGTERM);
            quorvane::testing::wait_for(pid, 5s);
        }
        if (x) XCloseDisplay(x);
        if (connection) g_object_unref(connection);
    }

    virtual bool with_tray_host() const { return true; }
    virtual bool watcher_answers_first() const { return true; }

    GVariant* call(const FakeWatcher::Item& item, const std::string& path, const char* interface,
                   const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(connection, item.bus_name.c_str(), path.c_str(),
                                           interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                           5000, nullptr, nullptr);
    }
    std::string menu_path(const FakeWatcher::Item& item) {
        GVariant* reply = call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
        if (!reply) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string path = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return path;
    }
    // The menu's top-level entries as (id, label); separators as "-".
    std::vector<std::pair<int, std::string>> layout(const FakeWatcher::Item& item,
                                                    const std::string& menu) {
        std::vector<std::pair<int, std::string>> entries;
        GVariant* reply = call(item, menu, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
        if (!reply) return entries;
        GVariant* root = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* props = nullptr;
            g_variant_get_child(child, 0, "i", &id);
            props = g_variant_get_child_value(child, 1);
            const gchar* label = nullptr;
            const gchar* type = nullptr;
            g_variant_lookup(props, "label", "&s", &label);
            g_variant_lookup(props, "type", "&s", &type);
            entries.emplace_back(
                id, type && std::string(type) == "separator" ? "-" : (label ? label : ""));
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return entries;
    }
    bool viewable(const std::string& title) {
        const std::string command = "xwininfo -display " + display.name() + " -name '" + title +
                                    "' 2>/dev/null | grep -q IsViewable";
        return std::system(command.c_str()) == 0;
    }
    void screenshot(const std::string& name) { quorvane::testing::screenshot(display.name(), name); }
    std::string log() {
        return quorvane::testing::read_file(folder.path() / "state" / "quorvane" / "logs" /
                                            "diagnostic.log");
    }
    int ended_within(std::chrono::milliseconds limit) {
        exit_status = quorvane::testing::wait_for(pid, limit);
        return exit_status;
    }

    // "New note" from the tray shows the quick-capture window with its card;
    // keys typed into it and Enter save the entry, and the window goes away.
    void capture_from_new_note(const FakeWatcher::Item& item, const std::string& menu, int new_note,
                               const std::string& words) {
        // A press that came before the hidden window's page listened is
        // hidden again by that page once it does: such a press is made again.
        Window window = 0;
        for (int attempt = 0; attempt < 5 && !window; ++attempt) {
            GVariant* clicked = call(item, menu, "com.canonical.dbusmenu", "Event",
                                     g_variant_new("(isvu)", new_note, "clicked", g_variant_new_int32(0), 0u));
            ASSERT_TRUE(clicked);
            g_variant_unref(clicked);
            Window shown = 0;
            if (PrivateBus::wait_for([&] { return (shown = card_window()) != 0; }, 15s)) window = shown;
        }
        screenshot("tray-new-note-card.png");
        ASSERT_NE(window, 0u) << "the quick-capture window never showed its card";
        XWindowAttributes attributes;
        XGetWindowAttributes(x, window, &attributes);
        // No window manager: the keyboard follows the pointer.
        XTestFakeMotionEvent(x, -1, attributes.x + attributes.width / 2, attributes.y + 40, 0);
        XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(300ms);
        for (const char ch : words) {
            const KeyCode key = XKeysymToKeycode(x, ch == ' ' ? XK_space : static_cast<KeySym>(ch));
            XTestFakeKeyEvent(x, key, True, 0);
            XTestFakeKeyEvent(x, key, False, 0);
            XSync(x, False);
            std::this_thread::sleep_for(30ms);
        }
        std::this_thread::sleep_for(500ms);
        const KeyCode enter = XKeysymToKeycode(x, XK_Return);
        XTestFakeKeyEvent(x, enter, True, 0);
        XTestFakeKeyEvent(x, enter, False, 0);
        XSync(x, False);
        EXPECT_TRUE(PrivateBus::wait_for([&] { return !viewable("Quick Capture"); }, 10s));
    }
    Window viewable_window(const std::string& title) { return quorvane::testing::viewable_window(x, title); }
    // The quick-capture window while it shows its card, or 0: the window
    // comes up blank and light, and the card's words are the first dark
    // pixels drawn in it.
    Window card_window() {
        const Window window = viewable_window("Quick Capture");
        XWindowAttributes attributes;
        if (!window || !XGetWindowAttributes(x, window, &attributes)) return 0;
        XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image) return 0;
        bool drawn = false;
        for (int row = 0; row < attributes.height && !drawn; row += 2) {
            for (int column = 0; column < attributes.width && !drawn; column += 2) {
                const unsigned long pixel = XGetPixel(image, column, row);
                const unsigned long red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
                drawn = red + green + blue < 3 * 128;
            }
        }
        XDestroyImage(image);
        return drawn ? window : 0;
    }
    // The notebook's entries once the program has ended, read the way the page reads them.
    std::string saved_entries() {
        const fs::path invoke =
            program().parent_path().parent_path() / "tools" / "quorvane-invoke" / "quorvane-invoke";
        if (!fs::exists(invoke)) return "quorvane-invoke is not built beside the program";
        const fs::path out = folder.path() / "entries.json";
        const std::string command =
            "'" + invoke.string() + "' --data '" + (folder.path() / "data" / "quorvane").string() +
            "' entries_page '{\"filter\":{\"type\":\"all\"},\"afterCursor\":null,\"limit\":10,"
            "\"sortBy\":\"created\"}' > '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return "quorvane-invoke failed";
        return quorvane::testing::read_file(out);
    }

    quorvane::testing::TempFolder folder;
    VirtualDisplay display;
    PrivateBus bus;
    std::unique_ptr<FakeWatcher> watcher;
    GDBusConnection* connection = nullptr;
    Display* x = nullptr;
    pid_t pid = -1;
    int exit_status = -1;
};

TEST_F(Desktop,
       the_tray_registers_its_menu_brings_quick_capture_up_and_quits_with_the_tray_as_cause) {
    const auto item = watcher->item(30s);
    // The program's own log says how far its start got.
    ASSERT_TRUE(item) << "no tray item registered; the program's log:\n" << log();
    const std::string menu = menu_path(*item);
    ASSERT_FALSE(menu.empty());
    std::vector<std::pair<int, std::string>> entries;
    ASSERT_TRUE(
        PrivateBus::wait_for([&] { return (entries = layout(*item, menu)).size() == 6; }, 10s));
    std::vector<std::string> labels;
    for (const auto& [id, label] : entries) labels.push_back(label);
    EXPECT_TRUE(fs::exists(folder.path() / "cache" / "quorvane" / "tray" / "quorvane-tray.png"));
    EXPECT_EQ(labels, (std::vector<std::string>{"New note", "Start voice capture", "-",
                                                "Open Quorvane", "-", "Quit Quorvane"}));

    GVariant* activated = call(*item, item->path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                               g_variant_new("(ii)", 0, 0));
    ASSERT_TRUE(activated);
    g_variant_unref(activated);
    EXPECT_TRUE(PrivateBus::wait_for([&] { return viewable("Quick Capture"); }, 10s));
    screenshot("tray-quick-capture.png");
    capture_from_new_note(*item, menu, entries.front().first, "buy stamps");
    if (HasFatalFailure()) return;
    // The entry is in the notebook before the quit is asked for.
    EXPECT_TRUE(PrivateBus::wait_for(
        [&] { return saved_entries().find("\"text\":\"buy stamps\"") != std::string::npos; }))
        << saved_entries();

    GVariant* clicked =
        call(*item, menu, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", entries.back().first, "clicked", g_variant_new_int32(0), 0u));
    if (clicked) g_variant_unref(clicked);
    ASSERT_EQ(ended_within(15s), 0);
    const std::string written = log();
    const auto at = written.find("INFO app.quit_requested ");
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_TRUE(written.substr(at, written.find('\n', at) - at).ends_with(" cause=tray code=0"))
        << written;
    const std::string saved = saved_entries();
    EXPECT_NE(saved.find("\"text\":\"buy stamps\""), std::string::npos) << saved;
}

// A tray host the indicator's own registration never reaches (the indicator
// library can lose it on a loaded machine): the tray registers its item
// itself after a few seconds, and the menu is the tray menu.
class DesktopWithDeafWatcher : public Desktop {
protected:
    bool watcher_answers_first() const override { return false; }
};

TEST_F(DesktopWithDeafWatcher, an_unanswered_registration_is_made_again_by_the_tray) {
    const auto item = watcher->item(30s);
    ASSERT_TRUE(item) << "no tray item registered; the program's log:\n" << log();
    const std::string menu = menu_path(*item);
    ASSERT_FALSE(menu.empty());
    std::vector<std::pair<int, std::string>> entries;
    EXPECT_TRUE(
        PrivateBus::wait_for([&] { return (entries = layout(*item, menu)).size() == 6; }, 10s));
    EXPECT_NE(log().find("INFO shell.tray_registered_directly"), std::string::npos) << log();
}

// A session without a tray host: the program runs all the same.
class DesktopWithoutTray : public Desktop {
protected:
    bool with_tray_host() const override { return false; }
};

TEST_F(DesktopWithoutTray,
       runs_without_a_tray_host_and_ctrl_q_in_main_quits_with_the_menu_as_cause) {
    ASSERT_TRUE(PrivateBus::wait_for([&] { return viewable("Quorvane"); }, 30s));
    // No window manager: the keyboard follows the pointer, so put it on main.
    const Window found = viewable_window("Quorvane");
    ASSERT_NE(found, 0u);
    XWindowAttributes attributes;
    XGetWindowAttributes(x, found, &attributes);
    XTestFakeMotionEvent(x, -1, attributes.x + attributes.width / 2,
                         attributes.y + attributes.height / 2, 0);
    XSetInputFocus(x, found, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(200ms);  // lets GTK take the focus change before the keys
    const KeyCode control = XKeysymToKeycode(x, XK_Control_L), q = XKeysymToKeycode(x, XK_q);
    XTestFakeKeyEvent(x, control, True, 0);
    XTestFakeKeyEvent(x, q, True, 0);
    XTestFakeKeyEvent(x, q, False, 0);
    XTestFakeKeyEvent(x, control, False, 0);
    XSync(x, False);
    ASSERT_EQ(ended_within(15s), 0);
    const std::string written = log();
    const auto at = written.find("INFO app.quit_requested ");
    ASSERT_NE(at, std::string::npos) << written;
    EXPECT_TRUE(written.substr(at, written.find('\n', at) - at).ends_with(" cause=menu code=0"))
        << written;
    EXPECT_NE(written.find("INFO shell.tray_not_shown"), std::string::npos) << written;
}

// No tray host, and a notification server on the bus: a close of the main
// window must leave a way back in.
class ClosingWithoutTray : public DesktopWithoutTray {
protected:
    void SetUp() override {
        notices = std::make_unique<quorvane::testing::NoticeServer>(bus, "body actions");
        ASSERT_TRUE(notices->start());
        Desktop::SetUp();
    }
    int minimised_closes() {
        const std::string written = log();
        int n = 0;
        for (auto at = written.find("INFO shell.main_minimised_without_tray"); at != std::string::npos;
             at = written.find("INFO shell.main_minimised_without_tray", at + 1))
            ++n;
        return n;
    }
    bool still_running() {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }

    std::unique_ptr<quorvane::testing::NoticeServer> notices;
};

TEST_F(ClosingWithoutTray, closing_main_minimises_it_the_program_runs_on_and_the_first_close_says_so_once) {
    ASSERT_TRUE(PrivateBus::wait_for([&] { return viewable("Quorvane"); }, 30s));
    ASSERT_TRUE(PrivateBus::wait_for([&] { return log().find("INFO shell.tray_not_shown") != std::string::npos; }, 30s))
        << log();
    const Window main = viewable_window("Quorvane");
    ASSERT_NE(main, 0u);
    for (int close = 1; close <= 2; ++close) {
        quorvane::testing::ask_to_close(x, main);
        ASSERT_TRUE(PrivateBus::wait_for([&] { return minimised_closes() == close; }, 15s)) << log();
    }
    // Minimised, never hidden: with no window manager nothing iconifies it, so it stays on screen.
    EXPECT_TRUE(viewable("Quorvane"));
    EXPECT_TRUE(still_running());
    ASSERT_TRUE(PrivateBus::wait_for([&] { return !notices->notifies().empty(); }, 15s));
    const auto said = notices->notifies();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Quorvane is still running"), std::string::npos) << said[0];
    screenshot("closed-without-tray.png");
}

}  // namespace
}  // namespace quorvane::shell
