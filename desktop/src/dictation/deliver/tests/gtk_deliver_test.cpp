// Delivery against a real GTK window in another process, on a virtual X
// server and a private session bus (which starts the accessibility bus on
// demand): insertion through AT-SPI, the refusal of a password entry, the
// paste through XTest with the clipboard saved and put back, and the paths
// without an accessibility bridge or with accessibility off.
//
// No window manager runs, so each case gives the window the X input focus
// itself; only then does its entry report itself focused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include "shell/tests/virtual_display.hpp"
#include "test_support/private_bus.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace quorvane::dictation::deliver {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
    return quorvane::testing::PrivateBus::wait_for(done, limit);
}

// A child with its standard input and output on pipes.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> extra_env) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env = std::move(extra_env);
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            quorvane::testing::wait_for(pid_, 5s);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void write(const std::string& text) {
        [[maybe_unused]] const auto n = ::write(in_, text.data(), text.size());
    }
    void close_input() {
        ::close(in_);
        in_ = -1;
    }
    // One line of its output, without the newline; none after 5 s.
    std::optional<std::string> line() {
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        while (buffer_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        const auto end = buffer_.find('\n');
        std::string one = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return one;
    }
    // Everything it writes until it ends.
    std::string rest() {
        std::string all = buffer_;
        char chunk[256];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }
    int wait() {
        const int status = quorvane::testing::wait_for(pid_, 5s);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

class DeliverIntoAWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.running());
        ASSERT_TRUE(bus.ready());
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
        window = std::make_unique<Child>(std::vector<std::string>{QUORVANE_FOCUS_TARGET}, env);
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
    std::unique_ptr<Child> serve_clipboard(const std::string& text, const std::string& target = "UTF8_STRING") {
        const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
        const Window before = XGetSelectionOwner(x, clipboard);
        auto xclip = std::make_unique<Child>(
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
        Child reader({"xclip", "-selection", "clipboard", "-o"}, {});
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
    std::unique_ptr<Child> window;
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
