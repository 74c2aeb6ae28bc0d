// The desktop program's dictation pill under a virtual X server: a window of
// the test's own has the keyboard, the stand-in shortcut is pressed on it,
// and the pill comes up with its line above that window while the X input
// focus stays where it was. No speech model is installed, so the take is
// refused and the pill shows the refusal's line. Screenshots go to the
// test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/tests/virtual_display.hpp"
#include "test_support/private_bus.hpp"
#include "test_support/temp_folder.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "shell/tests/x_windows.hpp"

namespace quorvane::dictation::trigger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::testing::PrivateBus;
using quorvane::testing::VirtualDisplay;

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path() / "quorvane"; }

class PillOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(program())) GTEST_SKIP() << "the program is not built beside the tests";
        if (!display.running()) GTEST_SKIP() << "no X server could be started";
        ASSERT_TRUE(bus.ready());
        pid = quorvane::testing::spawn(
            quorvane::testing::desktop_program_argv(folder.path(), display.name(), bus.address(), program()));
        ASSERT_GT(pid, 0);
        x = XOpenDisplay(display.name().c_str());
        ASSERT_TRUE(x);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            quorvane::testing::wait_for(pid, 5s);
        }
        if (x) XCloseDisplay(x);
    }

    Window viewable_window(const std::string& title) { return quorvane::testing::viewable_window(x, title); }
    void screenshot(const std::string& name) { quorvane::testing::screenshot(display.name(), name); }
    // The dictation key held a moment: the right Alt key while its listener
    // hears keys, else the stand-in shortcut registered in its place.
    void hold_key(bool single) {
        std::vector<KeyCode> keys;
        if (single)
            keys = {XKeysymToKeycode(x, XK_Alt_R)};
        else
            keys = {XKeysymToKeycode(x, XK_Alt_L), XKeysymToKeycode(x, XK_Shift_L), XKeysymToKeycode(x, XK_space)};
        for (const KeyCode key : keys) XTestFakeKeyEvent(x, key, True, 0);
        XSync(x, False);
        std::this_thread::sleep_for(300ms);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) XTestFakeKeyEvent(x, *key, False, 0);
        XSync(x, False);
    }
    std::string log() {
        return quorvane::testing::read_file(folder.path() / "state" / "quorvane" / "logs" / "diagnostic.log");
    }

    quorvane::testing::TempFolder folder;
    VirtualDisplay display;
    PrivateBus bus;
    Display* x = nullptr;
    pid_t pid = -1;
};

TEST_F(PillOnDesktop, the_pill_shows_its_line_over_the_window_being_typed_into_and_never_takes_its_keyboard) {
    ASSERT_TRUE(PrivateBus::wait_for([&] { return viewable_window("Quorvane") != 0; }, 30s));

    // The window being typed into, along the bottom of the screen.
    const int screen = DefaultScreen(x);
    const int width = DisplayWidth(x, screen), height = DisplayHeight(x, screen);
    const Window target = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, height - 300, width, 300, 0,
                                              BlackPixel(x, screen), WhitePixel(x, screen));
    XStoreName(x, target, "Typing here");
    XMapRaised(x, target);
    XSync(x, False);
    ASSERT_TRUE(PrivateBus::wait_for([&] { return viewable_window("Typing here") != 0; }, 5s));
    const int pointer_x = 900;
    XTestFakeMotionEvent(x, screen, pointer_x, height - 150, 0);
    XSetInputFocus(x, target, RevertToPointerRoot, CurrentTime);
    XSync(x, False);

    // The main page hands the shortcuts over once it has loaded; a press
    // before that is heard by nothing, so the key is pressed until the pill comes.
    Window pill = 0;
    bool single = false;
    ASSERT_TRUE(PrivateBus::wait_for(
        [&] {
            // The main window takes the keyboard when it comes up; the key is
            // pressed with it on the window being typed into.
            XSetInputFocus(x, target, RevertToPointerRoot, CurrentTime);
            XSync(x, False);
            hold_key(single = !single);
            std::this_thread::sleep_for(200ms);
            return (pill = viewable_window("Dictation")) != 0;
        },
        40s))
        << log();
    std::this_thread::sleep_for(500ms);
    screenshot("dictation-pill-on-desktop.png");

    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    char* focused_name = nullptr;
    XFetchName(x, focus, &focused_name);
    EXPECT_EQ(focus, target) << "the keyboard went to " << (focused_name ? focused_name : "a window without a name");
    if (focused_name) XFree(focused_name);

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x, pill, &attributes));
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(x, pill, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    EXPECT_EQ(attributes.width, 360);
    EXPECT_GE(attributes.height, 56);
    EXPECT_LE(attributes.height, 140);
    EXPECT_GT(top, height / 2) << "the pill sits at the bottom of the screen";
    EXPECT_NEAR(left + attributes.width / 2, width / 2, 1) << "centred on the screen under the pointer";
}

}  // namespace
}  // namespace quorvane::dictation::trigger
