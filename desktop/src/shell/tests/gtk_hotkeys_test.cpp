// The X11 grab layer under a virtual X server, against a second X client:
// a combination that client holds is refused as taken, keys typed through
// XTest arrive as presses and releases whatever CapsLock and NumLock say,
// and what the layer gives back is free for others again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "shell/gtk/x11_hotkeys.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/eventually.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quorvane::shell::gtk {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::VirtualDisplay;

// Another application on the same display: holds grabs and types keys.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }
    void grab(KeySym key, unsigned modifiers) {
        XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_),
                 False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
    }
    // Types `key` with Control held, as a person would.
    void type_with_control(KeySym key) {
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, control, True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        XTestFakeKeyEvent(display_, control, False, 0);
        XSync(display_, False);
    }
    void set_locks(bool on) {
        const unsigned mask = LockMask | Mod2Mask;
        XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// The layer's deliveries, run here in arrival order.
class Edges {
public:
    X11HotKeys::Deliver deliver() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex_);
            task();
            changed_.notify_all();
        };
    }
    HotKeyHandler handler(std::string name) {
        return [this, name](KeyEdge edge) {
            seen_.push_back(name + (edge == KeyEdge::Pressed ? " down" : " up"));
        };
    }
    // Waits until `count` edges arrived (or a bounded wait passed).
    std::vector<std::string> wait(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, quorvane::testing::kWaitLimit, [&] { return seen_.size() >= count; });
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

class X11Keys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.running()) GTEST_SKIP() << "no X server could be started";
        ::setenv("DISPLAY", display.name().c_str(), 1);
        other = std::make_unique<OtherClient>(display.name());
        ASSERT_TRUE(other->open());
        keys = X11HotKeys::open(edges.deliver());
        ASSERT_TRUE(keys);
    }
    void TearDown() override {
        keys.reset();
        other.reset();
    }

    VirtualDisplay display;
    Edges edges;
    std::unique_ptr<OtherClient> other;
    std::unique_ptr<X11HotKeys> keys;
};

TEST_F(X11Keys, a_combination_another_client_holds_is_taken_and_a_bad_one_invalid) {
    other->grab(XK_q, ControlMask);
    auto taken = keys->grab("CmdOrCtrl+Q", edges.handler("q"));
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("another application holds"), std::string::npos) << taken.error();
    EXPECT_EQ(taken.error().find("parse"), std::string::npos) << taken.error();  // read as "taken"
    EXPECT_FALSE(keys->held("CmdOrCtrl+Q"));

    auto bad = keys->grab("Ctrl+Nope", edges.handler("nope"));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("parse"), std::string::npos) << bad.error();  // read as "invalid"

    EXPECT_TRUE(keys->grab("Ctrl+Shift+Q", edges.handler("shift q")));
    EXPECT_TRUE(keys->held("Ctrl+Shift+Q"));
}

TEST_F(X11Keys, typed_keys_arrive_as_presses_and_releases_with_and_without_the_locks) {
    ASSERT_TRUE(keys->grab("Control+K", edges.handler("k")));
    other->type_with_control(XK_k);
    EXPECT_EQ(edges.wait(2), (std::vector<std::string>{"k down", "k up"}));
    other->set_locks(true);
    other->type_with_control(XK_k);
    other->set_locks(false);
    EXPECT_EQ(edges.wait(4), (std::vector<std::string>{"k down", "k up", "k down", "k up"}));
}

TEST_F(X11Keys, what_is_given_back_is_free_for_another_client) {
    ASSERT_TRUE(keys->grab("Control+J", edges.handler("j")));
    keys->ungrab_all();
    EXPECT_FALSE(keys->held("Control+J"));
    // Our own grab is gone: a second layer (a second client) can have it.
    auto second = X11HotKeys::open(edges.deliver());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->grab("Control+J", edges.handler("j again")));
    EXPECT_FALSE(keys->grab("Control+J", edges.handler("j")));
}

}  // namespace
}  // namespace quorvane::shell::gtk
