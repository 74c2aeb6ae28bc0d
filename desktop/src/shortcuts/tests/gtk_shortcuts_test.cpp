// The global shortcuts over the desktop backend under a virtual X server,
// with keys typed by a second X client through XTest: a combination that
// client holds is refused as taken, and the quick-capture and start-voice
// keys drive the real quick-capture window, with CapsLock and NumLock on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "shell/windows/app.hpp"
#include "shell/gtk/gtk_platform.hpp"
#include "shell/windows/quick_capture.hpp"
#include "shell/windows/shell_state.hpp"
#include "shell/tests/gtk_display.hpp"
#include "shell/tests/virtual_display.hpp"
#include "shortcuts/global_shortcuts.hpp"
#include "test_support/eventually.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quorvane::shortcuts {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::VirtualDisplay;
using Kind = WantedTrigger::Kind;

using quorvane::testing::eventually;

// The platform's event loop runs on the test's thread while a driver thread registers shortcuts
// and types keys. The driver stores its findings in locals, and they are checked after it has been
// joined. Without an X server or a usable platform the test is skipped, not failed.
TEST(GtkShortcuts, keys_typed_on_the_display_drive_quick_capture_and_a_held_combination_is_taken) {
    VirtualDisplay display;
    if (!display.running()) GTEST_SKIP() << "no X server could be started";
    std::string why;
    auto made = shell::open_platform(display, why);
    if (!made) GTEST_SKIP() << why;
    // A second connection counts as a separate X client, so a key it grabs is held by somebody
    // else from the platform's point of view.
    Display* other = XOpenDisplay(display.name().c_str());
    ASSERT_TRUE(other);
    shell::Platform& platform = *made;

    dispatch::StateRegistry states;
    dispatch::NullEventSink sink;
    shell::AppHandle app(platform, states, sink, {});
    shell::ShellState shell_state;
    DictationTrigger trigger;
    ShortcutsContext shortcuts{app, shell_state, trigger};

    // Presses the modifier, then the key, and lets the modifier go last. With release_key false
    // the key itself stays down after the modifier is up. XSync sends the buffered events and
    // waits until the server has processed them.
    const auto type = [&](KeySym modifier, KeySym key, bool release_key) {
        const KeyCode held = XKeysymToKeycode(other, modifier), code = XKeysymToKeycode(other, key);
        XTestFakeKeyEvent(other, held, True, 0);
        XTestFakeKeyEvent(other, code, True, 0);
        if (release_key) XTestFakeKeyEvent(other, code, False, 0);
        XTestFakeKeyEvent(other, held, False, 0);
        XSync(other, False);
    };
    const auto release = [&](KeySym key) {
        XTestFakeKeyEvent(other, XKeysymToKeycode(other, key), False, 0);
        XSync(other, False);
    };

    std::vector<ShortcutFailure> taken, registered;
    WantedTrigger wanted;
    // Starts with a made-up pair, so finding it empty later proves that the saved list was read
    // back and was empty.
    Pairs kept = {{"stale", "pair"}};
    bool summoned = false, dismissed = false, voice_up = false, voice_held = false,
         voice_let_go = false;
    std::thread driver([&] {
        (void)shell::create_quick_capture_window(platform);
        XGrabKey(other, XKeysymToKeycode(other, XK_q), ControlMask, DefaultRootWindow(other), False,
                 GrabModeAsync, GrabModeAsync);
        // The grab must have reached the server before the platform asks for the same combination,
        // or the order of the two claims would be open.
        XSync(other, False);
        taken = set_global_shortcuts(shortcuts,
                                     {{"dictate", "RightOption"}, {"quickCapture", "CmdOrCtrl+Q"}});
        wanted = trigger.wanted();
        kept = shell_state.shortcuts();

        registered = set_global_shortcuts(shortcuts,
                                          {{"quickCapture", "Control+K"}, {"startVoice", "Alt+D"}});
        // X matches a passive grab against the exact modifier state, so with CapsLock and NumLock
        // on a grab for plain Control+K would not fire. The presses below therefore need grabs
        // that allow for the lock modifiers.
        XkbLockModifiers(other, XkbUseCoreKbd, LockMask | Mod2Mask, LockMask | Mod2Mask);
        XSync(other, False);
        type(XK_Control_L, XK_k, true);
        summoned = eventually([&] { return shell::qc_visible(platform); });
        type(XK_Control_L, XK_k, true);
        // The second press toggles the window away. Waiting for that matters, since the voice
        // press below has to start from a hidden window.
        dismissed = eventually([&] { return !shell::qc_visible(platform); });

        // Held, with Alt let go before the key, as people do.
        type(XK_Alt_L, XK_d, false);
        voice_up = eventually([&] { return shell::qc_visible(platform); });
        // The flag is set before the window is presented, so once the window is visible the flag
        // can be read without waiting.
        voice_held = shell_state.voice_key_down();
        release(XK_d);
        voice_let_go = eventually([&] { return !shell_state.voice_key_down(); });
        XkbLockModifiers(other, XkbUseCoreKbd, LockMask | Mod2Mask, 0);
        XSync(other, False);
        // Keys are given up before the loop is told to end, while the platform can still process
        // the request.
        platform.hot_keys().unregister_all();
        platform.request_exit(0);
    });
    EXPECT_EQ(platform.run({}), 0);
    // The driver uses the second connection and writes the locals checked below, so it has to
    // finish before the connection is closed and the results are read.
    driver.join();
    XCloseDisplay(other);

    EXPECT_EQ(taken, (std::vector<ShortcutFailure>{{"quickCapture", "CmdOrCtrl+Q", "taken"}}));
    EXPECT_EQ(wanted, (WantedTrigger{Kind::RightOption, {}}));
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(registered.empty());
    EXPECT_TRUE(summoned);
    EXPECT_TRUE(dismissed);
    EXPECT_TRUE(voice_up);
    EXPECT_TRUE(voice_held);
    EXPECT_TRUE(voice_let_go);
}

}  // namespace
}  // namespace quorvane::shortcuts
