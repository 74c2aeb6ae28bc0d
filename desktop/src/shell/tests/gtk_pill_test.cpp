// The dictation pill on a virtual X server: shown over another client's
// window, it sits above it, at the bottom of the screen, as a notification
// that does not accept the input focus, and the focus stays where it was.
// Runs in a child process: GTK is set up once per process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "shell/windows/dictation_pill.hpp"
#include "shell/windows/labels.hpp"
#include "shell/tests/gtk_display.hpp"
#include "test_child.hpp"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;

constexpr int kNoDisplay = 77;

// The top-level window titled `title`, or 0; without a window manager every
// top-level window is a child of the root.
Window titled(Display* x, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Position of `w` among the root's children, bottom first; -1 when absent.
int stacking(Display* x, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int at = -1;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return -1;
    for (unsigned i = 0; i < count; ++i)
        if (children[i] == w) at = static_cast<int>(i);
    if (children) XFree(children);
    return at;
}

std::string window_type(Display* x, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1) {
        char* name = XGetAtomName(x, *reinterpret_cast<Atom*>(data));
        out = name;
        XFree(name);
    }
    if (data) XFree(data);
    return out;
}

struct Seen {
    bool pill_found = false;
    bool above = false;
    bool focus_kept = false;
    bool refuses_input = false;
    std::string type;
    int x = -1, y = -1;
    unsigned width = 0, height = 0;
    bool above_again = false;
    int grown_x = -1, grown_y = -1;
    unsigned grown_height = 0;
};

TEST(GtkPillChild, shown_over_another_window_it_stays_above_without_the_focus) {
    if (std::getenv("QUORVANE_GTK_CHILD") == nullptr)
        GTEST_SKIP() << "only runs as a child of the GTK tests";
    quorvane::testing::VirtualDisplay display;
    if (!display.running()) std::exit(kNoDisplay);
    std::string why;
    auto owned = open_platform(display, why);
    if (!owned) std::exit(kNoDisplay);
    Platform& platform = *owned;

    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_NE(x, nullptr);
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1280, 800, 0, 0, 0);
    XStoreName(x, other, "Someone else");
    XMapRaised(x, other);
    XSync(x, False);
    XSetInputFocus(x, other, RevertToParent, CurrentTime);
    XSync(x, False);

    Seen seen;
    std::thread driver([&] {
        platform.post([&platform] {
            if (create_dictation_pill(platform))
                (void)platform.show_notice(kDictation, {360, 56}, kPillBottomMargin);
        });
        Window pill = 0;
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < give_up) {
            pill = titled(x, "Dictation");
            XWindowAttributes a{};
            if (pill && XGetWindowAttributes(x, pill, &a) && a.map_state == IsViewable) break;
            std::this_thread::sleep_for(50ms);
        }
        if ((seen.pill_found = pill != 0)) {
            // Raised last, after it was shown: once it is above, whatever
            // showing did to the focus has landed too (one connection, in
            // order).
            while (std::chrono::steady_clock::now() < give_up &&
                   !(seen.above = stacking(x, pill) > stacking(x, other)))
                std::this_thread::sleep_for(20ms);
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(x, &focus, &revert);
            seen.focus_kept = focus == other;
            seen.type = window_type(x, pill);
            if (XWMHints* hints = XGetWMHints(x, pill)) {
                seen.refuses_input = (hints->flags & InputHint) && !hints->input;
                XFree(hints);
            }
            Window root = 0;
            unsigned border = 0, depth = 0;
            XGetGeometry(x, pill, &root, &seen.x, &seen.y, &seen.width, &seen.height, &border,
                         &depth);
            // Covered by the other window and moved, then shown again taller
            // while it shows: it comes back on top where it was put, grown
            // upwards.
            XRaiseWindow(x, other);
            XSync(x, False);
            platform.post([&platform] { (void)platform.set_position(kDictation, {100, 300}); });
            int at_x = -1, at_y = -1;
            unsigned width = 0, height = 0;
            while (std::chrono::steady_clock::now() < give_up && at_y != 300) {
                std::this_thread::sleep_for(50ms);
                XGetGeometry(x, pill, &root, &at_x, &at_y, &width, &height, &border, &depth);
            }
            platform.post([&platform] {
                (void)platform.show_notice(kDictation, {360, 100}, kPillBottomMargin);
            });
            while (std::chrono::steady_clock::now() < give_up &&
                   !(seen.grown_height == 100 && seen.above_again)) {
                std::this_thread::sleep_for(50ms);
                XGetGeometry(x, pill, &root, &seen.grown_x, &seen.grown_y, &width,
                             &seen.grown_height, &border, &depth);
                seen.above_again = stacking(x, pill) > stacking(x, other);
            }
        }
        platform.request_exit(0);
    });
    EXPECT_EQ(platform.run(Hooks{}), 0);
    driver.join();
    XCloseDisplay(x);

    ASSERT_TRUE(seen.pill_found);
    EXPECT_TRUE(seen.above);
    EXPECT_TRUE(seen.focus_kept);
    EXPECT_TRUE(seen.refuses_input);
    EXPECT_EQ(seen.type, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // Centred on the 1280 × 800 screen, 28 above its bottom edge.
    EXPECT_EQ(seen.x, (1280 - 360) / 2);
    EXPECT_EQ(seen.y, 800 - 28 - 56);
    EXPECT_EQ(seen.width, 360u);
    EXPECT_EQ(seen.height, 56u);
    EXPECT_TRUE(seen.above_again);
    EXPECT_EQ(seen.grown_height, 100u);
    EXPECT_EQ(seen.grown_x, 100);
    EXPECT_EQ(seen.grown_y, 300 + 56 - 100);
}

TEST(GtkPill, shown_over_another_window_it_stays_above_without_the_focus) {
    const int status = quorvane::testing::run_test_in_child(
        "GtkPillChild.shown_over_another_window_it_stays_above_without_the_focus",
        {"QUORVANE_GTK_CHILD=1"});
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoDisplay)
        GTEST_SKIP() << "no X server could be started";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
}  // namespace quorvane::shell
