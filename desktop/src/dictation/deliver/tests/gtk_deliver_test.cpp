// Delivery against a real GTK window in another process, on a virtual X
// server and a private session bus (which starts the accessibility bus on
// demand): insertion through AT-SPI, the refusal of a password entry, the
// paste through XTest with the clipboard saved and put back, and the paths
// without an accessibility bridge or with accessibility off.
//
// No window manager runs, so each case gives the window the X input focus
// itself; only then does its entry report itself focused.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictation/deliver/ladder.hpp"
#include "dictation/deliver/system_desk.hpp"
#include "shell/gtk/atspi_desk.hpp"
#include "shell/gtk/x11_board.hpp"
#include "shell/tests/piped_child.hpp"
#include "shell/tests/virtual_display.hpp"
#include "test_support/private_bus.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace quorvane::dictation::deliver {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::PipedChild;

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = quorvane::testing::kWaitLimit) {
    return quorvane::testing::PrivateBus::wait_for(done, limit);
}

class DeliverIntoAWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.running());
        ASSERT_TRUE(bus.ready());
        ASSERT_TRUE(bus.start_accessibility_bus());
        ::setenv("DISPLAY", display.name().c_str(), 1);
        x = XOpenDisplay(display.name().c_str());
        ASSERT_NE(x, nullptr);
        desk = shell::gtk::make_atspi_desk();
        board = shell::gtk::make_x11_board();
    }
    void TearDown() override {
        // A paste's restore thread holds the record and the board.
        EXPECT_TRUE(eventually([&] { return !record.pending(); }));
        window.reset();
        board.reset();
        desk.reset();
        if (x) XCloseDisplay(x);
    }

    // Starts the window; false when it did not map.
    bool open_window(bool with_bridge) {
        std::vector<std::string> env = {"GSETTINGS_BACKEND=memory"};
        if (!with_bridge) env.push_back("NO_AT_BRIDGE=1");
        window = std::make_unique<PipedChild>(std::vector<std::string>{QUORVANE_FOCUS_TARGET}, env);
        const auto mapped = window->line();
        if (!mapped || mapped->rfind("window ", 0) != 0) return false;
        xid = static_cast<Window>(std::stoul(mapped->substr(7)));
        return true;
    }

    // Gives the window the X input focus and `which` entry the keyboard.
    void focus(const std::string& which) {
        XSetInputFocus(x, xid, RevertToParent, CurrentTime);
        XSync(x, False);
        window->write("focus " + which + "\n");
        ASSERT_EQ(window->line(), "focused");
    }

    std::string entry_text() {
        window->write("text\n");
        const auto answer = window->line();
        return answer && answer->rfind("text ", 0) == 0 ? answer->substr(5) : std::string("?");
    }

    // Another application owns the clipboard with `text` as `target`.
    std::unique_ptr<PipedChild> serve_clipboard(const std::string& text, const std::string& target = "UTF8_STRING") {
        const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
        const Window before = XGetSelectionOwner(x, clipboard);
        auto xclip = std::make_unique<PipedChild>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", target, "-quiet"},
            std::vector<std::string>{});
        xclip->write(text);
        xclip->close_input();
        EXPECT_TRUE(eventually([&] {
            const Window owner = XGetSelectionOwner(x, clipboard);
            return owner != None && owner != before;
        }));
        return xclip;
    }

    // What a reader of the clipboard receives as text; none when empty.
    std::optional<std::string> read_clipboard() {
        PipedChild reader({"xclip", "-selection", "clipboard", "-o"}, {});
        reader.close_input();
        std::string out = reader.rest();
        if (reader.wait() != 0) return std::nullopt;
        return out;
    }

    void set_enabled(bool on) {
        ASSERT_EQ(bus.run({"/usr/bin/gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                           "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                           "IsEnabled", on ? "<true>" : "<false>"}),
                  0);
    }

    quorvane::testing::VirtualDisplay display;
    quorvane::testing::PrivateBus bus;
    Display* x = nullptr;
    std::unique_ptr<shell::Desk> desk;
    std::unique_ptr<shell::Board> board;
    PasteRestore record;
    std::unique_ptr<PipedChild> window;
    Window xid = 0;
};

TEST_F(DeliverIntoAWindow, TextGoesIntoTheEntryThroughAccessibility) {
    ASSERT_TRUE(open_window(true));
    EXPECT_EQ(desk->request_access(), shell::AccessStatus::Granted);
    focus("entry");
    ASSERT_TRUE(eventually([&] { return desk->focused() != nullptr; }));
    SystemDesk system(*desk, *board, record);
    const FocusTarget target = capture_with(system, ::getpid());
    ASSERT_NE(target.element, nullptr);
    ASSERT_TRUE(target.app);
    EXPECT_EQ(target.app->pid, window->pid());
    EXPECT_FALSE(target.secure);
    EXPECT_EQ(deliver_with("hello \xC3\xA9t\xC3\xA9 \xF0\x9F\x91\x8B", target, system),
              Delivery::of(Delivery::Kind::Inserted));
    EXPECT_EQ(entry_text(), "hello \xC3\xA9t\xC3\xA9 \xF0\x9F\x91\x8B");
}

TEST_F(DeliverIntoAWindow, APasswordEntryIsRefusedAndTheClipboardKept) {
    ASSERT_TRUE(open_window(true));
    auto xclip = serve_clipboard("before");
    EXPECT_EQ(desk->request_access(), shell::AccessStatus::Granted);
    focus("password");
    ASSERT_TRUE(eventually([&] { return desk->focused() != nullptr; }));
    SystemDesk system(*desk, *board, record);
    const FocusTarget target = capture_with(system, ::getpid());
    EXPECT_TRUE(target.secure);
    EXPECT_EQ(deliver_with("secret words", target, system), Delivery::of(Delivery::Kind::RefusedSecure));
    EXPECT_EQ(read_clipboard(), "before");
}

// A stopped application answers nothing: the set call cannot complete, and
// since the text might still arrive there, it is copied, never pasted.
TEST_F(DeliverIntoAWindow, AnElementThatDoesNotAnswerGetsTheTextCopiedNotPasted) {
    ASSERT_TRUE(open_window(true));
    EXPECT_EQ(desk->request_access(), shell::AccessStatus::Granted);
    focus("entry");
    ASSERT_TRUE(eventually([&] { return desk->focused() != nullptr; }));
    SystemDesk system(*desk, *board, record);
    const FocusTarget target = capture_with(system, ::getpid());
    ASSERT_NE(target.element, nullptr);
    ::kill(window->pid(), SIGSTOP);
    const Delivery delivery = deliver_with("late words", target, system);
    ::kill(window->pid(), SIGCONT);
    EXPECT_EQ(delivery, Delivery::of(Delivery::Kind::Copied));
    EXPECT_EQ(read_clipboard(), "late words");
    // Nothing was pasted into the field.
    EXPECT_EQ(entry_text(), "");
}

TEST_F(DeliverIntoAWindow, APasteTypesTheTextAndTheClipboardComesBack) {
    ASSERT_TRUE(open_window(true));
    auto xclip = serve_clipboard("before");
    focus("entry");
    SystemDesk system(*desk, *board, record);
    ASSERT_TRUE(system.paste("pasted words", window->pid(), [] { return true; }));
    EXPECT_TRUE(eventually([&] { return entry_text() == "pasted words"; }));
    EXPECT_TRUE(eventually([&] { return !record.pending(); }));
    EXPECT_EQ(read_clipboard(), "before");
}

TEST_F(DeliverIntoAWindow, AConcealedClipboardIsEmptyAfterThePaste) {
    ASSERT_TRUE(open_window(true));
    auto xclip = serve_clipboard("secret", shell::kConcealedType);
    focus("entry");
    SystemDesk system(*desk, *board, record);
    ASSERT_TRUE(system.paste("pasted words", window->pid(), [] { return true; }));
    EXPECT_TRUE(eventually([&] { return entry_text() == "pasted words"; }));
    EXPECT_TRUE(eventually([&] { return !record.pending(); }));
    EXPECT_EQ(read_clipboard(), std::nullopt);
}

TEST_F(DeliverIntoAWindow, AWindowWithoutAnAccessibilityBridgeIsPastedInto) {
    ASSERT_TRUE(open_window(false));
    auto xclip = serve_clipboard("before");
    EXPECT_EQ(desk->request_access(), shell::AccessStatus::Granted);
    focus("entry");
    SystemDesk system(*desk, *board, record);
    const FocusTarget target = capture_with(system, ::getpid());
    EXPECT_EQ(target.element, nullptr);
    ASSERT_TRUE(target.app);
    EXPECT_EQ(target.app->pid, window->pid());
    EXPECT_EQ(deliver_with("no bridge here", target, system), Delivery::of(Delivery::Kind::Pasted));
    EXPECT_TRUE(eventually([&] { return entry_text() == "no bridge here"; }));
    EXPECT_TRUE(eventually([&] { return !record.pending(); }));
    EXPECT_EQ(read_clipboard(), "before");
}

TEST_F(DeliverIntoAWindow, WithAccessibilityOffTheTextIsCopied) {
    ASSERT_TRUE(open_window(true));
    desk->access_status();  // starts the accessibility bus
    set_enabled(false);
    EXPECT_EQ(desk->access_status(), shell::AccessStatus::NotGranted);
    focus("entry");
    SystemDesk system(*desk, *board, record);
    const FocusTarget target = capture_with(system, ::getpid());
    EXPECT_EQ(target.element, nullptr);
    EXPECT_EQ(deliver_with("copied words", target, system), Delivery::of(Delivery::Kind::Copied));
    EXPECT_EQ(entry_text(), "");
    EXPECT_EQ(read_clipboard(), "copied words");
}

}  // namespace
}  // namespace quorvane::dictation::deliver
