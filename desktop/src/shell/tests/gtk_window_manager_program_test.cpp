// The desktop program under a window manager (metacity) on a virtual X
// server and a private session bus with no tray host, as a person meets its
// main window: the page's title bar is the only one (the window manager
// draws no frame), a press on it that moves drags the window, a double click
// maximises and restores it, its edges resize it down to its least size;
// every way of closing it (the page's own close button, the window
// manager's) minimises it into the task bar, saying so once; and a start at
// login reaches the task bar minimised. Screenshots go to the test's folder.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/notice_server.hpp"
#include "test_support/private_bus.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/temp_folder.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "shell/tests/x_windows.hpp"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::testing::PrivateBus;
using quorvane::testing::VirtualDisplay;

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane"; }

// Where a window is on the screen, and how large.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The page's window buttons: 46 px wide each, on the right of its 48 px bar.
constexpr int kButtonWidth = 46;
constexpr int kBarHeight = 48;

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(program())) GTEST_SKIP() << "the program is not built beside the tests";
        if (::system("command -v metacity >/dev/null 2>&1") != 0) GTEST_SKIP() << "metacity is not installed";
        if (!display.running()) GTEST_SKIP() << "no X server could be started";
        ASSERT_TRUE(bus.ready());
        notices = std::make_unique<quorvane::testing::NoticeServer>(bus, "body actions");
        ASSERT_TRUE(notices->start());
        x = XOpenDisplay(display.name().c_str());
        ASSERT_TRUE(x);
        bus.spawn({"/usr/bin/env", "DISPLAY=" + display.name(), "GSETTINGS_BACKEND=memory", "metacity",
                   "--replace"});
        ASSERT_TRUE(PrivateBus::wait_for([&] { return window_manager_running(); })) << "metacity did not start";
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            quorvane::testing::wait_for(pid, 10s);
        }
        if (x) XCloseDisplay(x);
    }

    void start(std::vector<std::string> extra = {}) {
        auto argv = quorvane::testing::desktop_program_argv(folder.path(), display.name(), bus.address(), program());
        argv.insert(argv.end(), extra.begin(), extra.end());
        pid = quorvane::testing::spawn(argv);
        ASSERT_GT(pid, 0);
    }

    bool window_manager_running() {
        Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                              &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data) XFree(data);
        return found;
    }

    // The program's main window wherever the window manager put it: a
    // client window titled "Quorvane" that a person can see (not the tray's).
    Window main_window() { return find(DefaultRootWindow(x)); }
    Window find(Window under) {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(x, children[i], &name) && name && std::string(name) == "Quorvane" &&
                XGetWindowAttributes(x, children[i], &attributes) && attributes.width > 100)
                found = children[i];
            if (name) XFree(name);
            if (!found) found = find(children[i]);
        }
        if (children) XFree(children);
        return found;
    }
    Window parent_of(Window window) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(x, window, &root, &parent, &children, &count);
        if (children) XFree(children);
        return parent;
    }
    Box box(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, window, &attributes);
        Window child = 0;
        Box b;
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &b.x, &b.y, &child);
        b.width = attributes.width;
        b.height = attributes.height;
        return b;
    }
    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
    }
    // The ICCCM state the window manager keeps: 1 normal, 3 minimised.
    long wm_state(Window window) {
        Atom state = XInternAtom(x, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = 0;
        if (XGetWindowProperty(x, window, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
                Success &&
            count >= 1)
            value = reinterpret_cast<long*>(data)[0];
        if (data) XFree(data);
        return value;
    }
    bool has_net_state(Window window, const char* name) {
        Atom wanted = XInternAtom(x, name, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success)
            for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
        if (data) XFree(data);
        return found;
    }
    // Whether the page has drawn its window buttons: the close button's
    // square holds the light bar and its darker icon, where a window not yet
    // painted is all dark and the blank first paint all light.
    bool buttons_drawn(Window window) {
        const Box b = box(window);
        if (b.width < kButtonWidth) return false;
        XImage* image = XGetImage(x, window, b.width - kButtonWidth, 0, kButtonWidth, kBarHeight, AllPlanes, ZPixmap);
        if (!image) return false;
        bool light = false, dark = false;
        for (int row = 0; row < kBarHeight; ++row)
            for (int column = 0; column < kButtonWidth; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                const unsigned long sum = ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
                light = light || sum > 3 * 220;
                dark = dark || (sum < 3 * 170 && sum > 3 * 40);
            }
        XDestroyImage(image);
        return light && dark;
    }

    void pointer_to(int at_x, int at_y) {
        XTestFakeMotionEvent(x, -1, at_x, at_y, 0);
        XSync(x, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(x, 1, down ? True : False, 0);
        XSync(x, False);
    }
    void click_at(int at_x, int at_y) {
        pointer_to(at_x, at_y);
        button(true);
        button(false);
    }
    // Presses at (from_x, from_y) of the screen and moves by (dx, dy) with
    // the button held, as a hand does: a tenth of the way first, wiggling
    // there until `taken` holds (the window manager has taken the drag, and
    // a busy machine may take a while), then the rest; then releases, and
    // waits for the window manager to give the pointer back.
    template <class F>
    bool press_and_move(int from_x, int from_y, int dx, int dy, F taken) {
        pointer_to(from_x, from_y);
        button(true);
        const int at_x = from_x + dx / 10, at_y = from_y + dy / 10;
        int wiggle = 0;
        const bool seen = PrivateBus::wait_for([&] {
            pointer_to(at_x + (++wiggle % 2), at_y);
            return taken();
        });
        const int steps = 20;
        for (int step = 1; step <= steps; ++step)
            pointer_to(at_x + (dx - dx / 10) * step / steps, at_y + (dy - dy / 10) * step / steps);
        button(false);
        EXPECT_TRUE(PrivateBus::wait_for([&] { return pointer_free(); })) << "the window manager kept the pointer";
        return seen;
    }
    // No one holds the pointer: a grab of our own takes (and is let go).
    bool pointer_free() {
        const int grabbed = XGrabPointer(x, DefaultRootWindow(x), False, ButtonPressMask, GrabModeAsync,
                                         GrabModeAsync, 0, 0, CurrentTime);
        if (grabbed == GrabSuccess) XUngrabPointer(x, CurrentTime);
        XSync(x, False);
        return grabbed == GrabSuccess;
    }

    // What a task bar does when its entry is clicked.
    void activate(Window window) {
        quorvane::testing::send_client_message(x, DefaultRootWindow(x), window, "_NET_ACTIVE_WINDOW", 2, CurrentTime,
                                               SubstructureRedirectMask | SubstructureNotifyMask);
    }

    std::string log() {
        return quorvane::testing::read_file(folder.path() / "state" / "quorvane" / "logs" / "diagnostic.log");
    }
    int count_in_log(const std::string& what) {
        const std::string written = log();
        int n = 0;
        for (auto at = written.find(what); at != std::string::npos; at = written.find(what, at + 1)) ++n;
        return n;
    }
    void screenshot(const std::string& name) { quorvane::testing::screenshot(display.name(), name); }

    // Waits for the main window on screen with its page's buttons drawn.
    Window shown_main() {
        Window main = 0;
        PrivateBus::wait_for([&] { return (main = main_window()) != 0 && viewable(main) && buttons_drawn(main); },
                             60s);
        return main;
    }

    quorvane::testing::TempFolder folder;
    VirtualDisplay display;
    PrivateBus bus;
    std::unique_ptr<quorvane::testing::NoticeServer> notices;
    Display* x = nullptr;
    pid_t pid = -1;
};

TEST_F(UnderWindowManager, the_page_bar_is_the_only_title_bar_it_drags_the_window_and_the_edges_resize_it) {
    start();
    const Window main = shown_main();
    ASSERT_NE(main, 0u) << "the main window never showed its page; the program's log:\n" << log();
    // No frame of the window manager's: the window is not reparented into one.
    EXPECT_EQ(parent_of(main), DefaultRootWindow(x)) << "the window manager framed the window";
    screenshot("window-manager-one-title-bar.png");

    // A press on the bar's free area that moves takes the window along.
    const Box before = box(main);
    ASSERT_TRUE(press_and_move(before.x + before.width / 2, before.y + 20, -80, 40,
                               [&] { return box(main).x != before.x; }))
        << "the bar did not drag the window";
    Box moved;
    ASSERT_TRUE(PrivateBus::wait_for([&] {
        moved = box(main);
        return moved.x <= before.x - 50 && moved.y >= before.y + 20;
    })) << before.x << "," << before.y << " -> " << moved.x << "," << moved.y;
    EXPECT_EQ(moved.width, before.width);

    // The right edge widens it; the left edge narrows it down to its least width.
    ASSERT_TRUE(press_and_move(moved.x + moved.width - 2, moved.y + moved.height / 2, 60, 0,
                               [&] { return box(main).width > moved.width; }))
        << "the right edge did not resize the window";
    Box wider;
    ASSERT_TRUE(PrivateBus::wait_for([&] { return (wider = box(main)).width >= moved.width + 40; }));
    EXPECT_EQ(wider.height, moved.height);
    ASSERT_TRUE(press_and_move(wider.x + 1, wider.y + wider.height / 2, 600, 0,
                               [&] { return box(main).width < wider.width; }))
        << "the left edge did not resize the window";
    EXPECT_TRUE(PrivateBus::wait_for([&] { return box(main).width == 760; })) << box(main).width;

    // A double click on the bar maximises the window, another restores it.
    const Box at = box(main);
    for (const bool maximised : {true, false}) {
        const Box now = box(main);
        click_at(now.x + now.width / 2, now.y + 20);
        click_at(now.x + now.width / 2, now.y + 20);
        EXPECT_TRUE(PrivateBus::wait_for(
            [&] { return has_net_state(main, "_NET_WM_STATE_MAXIMIZED_VERT") == maximised; }))
            << (maximised ? "not maximised" : "not restored");
        if (!maximised) continue;
        EXPECT_TRUE(PrivateBus::wait_for([&] { return box(main).width == DisplayWidth(x, DefaultScreen(x)); }));
        // The page follows: its buttons are drawn at the new right edge.
        EXPECT_TRUE(PrivateBus::wait_for([&] { return buttons_drawn(main); }));
        screenshot("window-manager-maximised.png");
    }
    EXPECT_TRUE(PrivateBus::wait_for([&] { return box(main).width == at.width; }));
}

TEST_F(UnderWindowManager, every_close_without_a_tray_minimises_the_window_and_the_first_says_so_once) {
    start();
    const Window main = shown_main();
    ASSERT_NE(main, 0u) << "the main window never showed its page; the program's log:\n" << log();
    ASSERT_TRUE(PrivateBus::wait_for([&] { return log().find("INFO shell.tray_not_shown") != std::string::npos; }));

    // The page's own close button, twice, then the window manager's: each
    // minimises the window, and the window comes back from the task bar.
    for (int close = 1; close <= 3; ++close) {
        SCOPED_TRACE(close);
        if (close < 3) {
            const Box b = box(main);
            click_at(b.x + b.width - kButtonWidth / 2, b.y + kBarHeight / 2);
        } else {
            quorvane::testing::ask_to_close(x, main);
        }
        ASSERT_TRUE(PrivateBus::wait_for([&] { return wm_state(main) == IconicState; }))
            << "the window was not minimised; the program's log:\n" << log();
        EXPECT_EQ(count_in_log("INFO shell.main_minimised_without_tray"), close);
        if (close == 1) screenshot("window-manager-closed-without-tray.png");
        activate(main);
        ASSERT_TRUE(PrivateBus::wait_for([&] { return viewable(main) && wm_state(main) == NormalState; }))
            << "the window did not come back from the task bar";
        ASSERT_TRUE(PrivateBus::wait_for([&] { return buttons_drawn(main); }));
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended";
    ASSERT_TRUE(PrivateBus::wait_for([&] { return !notices->notifies().empty(); }));
    const auto said = notices->notifies();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Quorvane is still running"), std::string::npos) << said[0];
}

TEST_F(UnderWindowManager, a_start_at_login_without_a_tray_reaches_the_task_bar_minimised) {
    start({"--at-login"});
    Window main = 0;
    ASSERT_TRUE(PrivateBus::wait_for([&] { return (main = main_window()) != 0 && wm_state(main) == IconicState; },
                                     60s))
        << "no minimised main window; the program's log:\n" << log();
    EXPECT_TRUE(has_net_state(main, "_NET_WM_STATE_HIDDEN"));
    EXPECT_FALSE(viewable(main));
    EXPECT_EQ(count_in_log("INFO shell.main_minimised_at_start_without_tray"), 1);
    // From the task bar it comes up with its page.
    activate(main);
    EXPECT_TRUE(PrivateBus::wait_for([&] { return viewable(main) && buttons_drawn(main); }, 60s));
}

}  // namespace
}  // namespace quorvane::shell
