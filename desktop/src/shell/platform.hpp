// The one door to the desktop: windows with their web views, events to the
// pages, the event loop and its exit protocol, handing a link to the
// system, file dialogs, and the smaller doors it hands out (menus, hot keys,
// modifier keys, the keychain, notifications, the desk, the clipboard and
// the session's changes). Two backends implement it: `gtk/` (GTK 3 +
// WebKitGTK) and `headless/` (records every call; windows are labels).
// Nothing outside shell/ sees a toolkit type.
//
// The public methods are not virtual: they carry the protocol every backend
// shares (the set-up step, exit requests the run-event hook may hold back,
// the exit event, restarts, "no command handler" replies), each over a short
// list of `_impl` methods a backend overrides, so no backend can skip a step.
//
// Threads: every method may be called from any thread. Window requests made
// off the event-loop thread are posted to it; their answers then describe
// whether the request could be posted, not its effect, which is what the
// callers need (window failures are ignored almost everywhere).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "shell/hot_keys.hpp"
#include "shell/key_listener.hpp"
#include "shell/keychain.hpp"
#include "shell/menus.hpp"
#include "shell/notifications.hpp"
#include "shell/session_events.hpp"
#include "shell/session_services.hpp"

namespace quorvane::shell {

class Desk;
class Board;

// A failure of the platform, as a short display text.
using PlatformResult = quorvane_support::Result<void, std::string>;
template <class T>
using PlatformValue = quorvane_support::Result<T, std::string>;

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
    double x = 0;
    double y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// How a window is built. Every page is served from the application's own
// origin; `page` is the path inside it.
struct WindowSpec {
    std::string label;
    std::string page = "index.html";
    std::string title;
    Size inner{800, 600};
    Size min_inner{};  // none when zero
    bool resizable = true;
    bool visible = true;
    // Without them the page draws the title bar; a resizable window then
    // resizes from its edges all the same.
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool focused = true;
    bool shadow = true;
    bool centered = false;
    bool skip_taskbar = false;
};

// A window event as the window-event hook sees it. A handler that wants the
// close to be refused sets `prevent_close`.
struct WindowEvent {
    enum class Kind { CloseRequested, Focus, Other };
    Kind kind = Kind::Other;
    bool focused = false;  // for Focus: gained (true) or lost
    bool prevent_close = false;
};

// A run event of the event loop. For ExitRequested a handler that holds the
// exit back sets `prevent_exit`; `code` is the requested exit status when
// the request carried one.
struct RunEvent {
    enum class Kind { ExitRequested, Exit, Reopen };
    Kind kind = Kind::Exit;
    std::optional<int> code;
    bool prevent_exit = false;
};

// Which windows an event reaches.
struct Target {
    enum class Kind { All, Window, AllBut };
    Kind kind = Kind::All;
    std::string label;

    static Target all() { return {Kind::All, {}}; }
    static Target window(std::string label) { return {Kind::Window, std::move(label)}; }
    static Target all_but(std::string label) { return {Kind::AllBut, std::move(label)}; }
    bool reaches(std::string_view window_label) const {
        switch (kind) {
            case Kind::All: return true;
            case Kind::Window: return window_label == label;
            case Kind::AllBut: return window_label != label;
        }
        return false;
    }
};

// A command from a page: its name, its JSON arguments, the calling window
// and the reply, which must be called exactly once, from any thread, with
// (ok, JSON text of the value or the error).
struct PageCall {
    std::string command;
    std::string args_json;
    std::string window;
    std::function<void(bool ok, std::string json)> reply;
};

// What the event loop calls back. `setup` runs once on the loop thread when
// it is ready, before anything else; an error stops the program.
struct Hooks {
    std::function<PlatformResult()> setup;
    std::function<void(std::string_view label, WindowEvent&)> window_event;
    std::function<void(RunEvent&)> run_event;
    std::function<void(PageCall)> command;
};

// One change to a window, as a backend carries it out.
struct WindowChange {
    enum class Kind {
        Show,
        Hide,
        Unminimize,
        Minimize,
        Focus,
        BringForward,
        Resize,         // to `size`, the inner size
        Move,           // to `position`, the outer position
        FloatingPanel,  // see Platform::make_floating_panel
        NoticePanel,    // see Platform::make_notice_panel
        IgnorePointer,
        ShowNotice,     // at `size`, `bottom_margin` above the work area's edge
        Close,          // see Platform::request_close
        ShowMinimized,
        Maximize,
        Unmaximize,
        ToggleMaximize,
        StartMoveDrag,  // see Platform::start_move_drag
    };
    Kind kind = Kind::Show;
    Size size;
    Position position;
    double bottom_margin = 0;

    static WindowChange of(Kind kind) {
        WindowChange change;
        change.kind = kind;
        return change;
    }
};

// What a window's state reads back.
struct WindowState {
    bool visible = false;
    Position outer;
    bool maximized = false;
};

// A native file dialog with one named filter of extensions (without dots).
struct FileChoice {
    enum class Kind { Save, Open };
    Kind kind = Kind::Open;
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;
    std::string suggested_name;  // Save only
};

class Platform {
public:
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Windows.
    PlatformResult create_window(const WindowSpec& spec) { return create_window_impl(spec); }
    bool has_window(std::string_view label);
    std::vector<std::string> window_labels() { return window_labels_impl(); }
    PlatformResult show(std::string_view label) { return change(label, WindowChange::Kind::Show); }
    PlatformResult hide(std::string_view label) { return change(label, WindowChange::Kind::Hide); }
    PlatformResult unminimize(std::string_view label) { return change(label, WindowChange::Kind::Unminimize); }
    PlatformResult minimize(std::string_view label) { return change(label, WindowChange::Kind::Minimize); }
    PlatformResult focus(std::string_view label) { return change(label, WindowChange::Kind::Focus); }
    // Asks the window to close as its close button under the window manager
    // does: the window-event hook hears the close request and may refuse it.
    PlatformResult request_close(std::string_view label) { return change(label, WindowChange::Kind::Close); }
    // Shows a hidden window minimised: in the task bar, not on screen.
    PlatformResult show_minimized(std::string_view label) {
        return change(label, WindowChange::Kind::ShowMinimized);
    }
    PlatformResult maximize(std::string_view label) { return change(label, WindowChange::Kind::Maximize); }
    PlatformResult unmaximize(std::string_view label) { return change(label, WindowChange::Kind::Unmaximize); }
    PlatformResult toggle_maximize(std::string_view label) {
        return change(label, WindowChange::Kind::ToggleMaximize);
    }
    // Hands the window to the window manager to follow the pointer, while
    // the primary button is held (a page's own title bar moves it so).
    PlatformResult start_move_drag(std::string_view label) {
        return change(label, WindowChange::Kind::StartMoveDrag);
    }
    PlatformValue<bool> is_visible(std::string_view label);
    PlatformValue<bool> is_maximized(std::string_view label);
    PlatformValue<Position> outer_position(std::string_view label);
    PlatformResult set_size(std::string_view label, Size inner);
    PlatformResult set_position(std::string_view label, Position outer);
    // Makes a window a floating utility panel: kept above, out of the task
    // bar and pager, on every workspace, not activating the application.
    // Fails with a short reason; the window then stays a plain window.
    PlatformResult make_floating_panel(std::string_view label) {
        return change(label, WindowChange::Kind::FloatingPanel);
    }
    // Brings a floating panel forward and gives it the keyboard.
    PlatformResult bring_forward(std::string_view label) { return change(label, WindowChange::Kind::BringForward); }

    // Notices over other applications (the dictation pill).
    // Makes a window a floating panel of the notification type that never
    // takes the keyboard, neither when shown nor when clicked. Fails like
    // `make_floating_panel`; the window then stays a plain window.
    PlatformResult make_notice_panel(std::string_view label) { return change(label, WindowChange::Kind::NoticePanel); }
    // Lets every click pass through the window to what lies beneath it.
    PlatformResult ignore_pointer(std::string_view label) { return change(label, WindowChange::Kind::IgnorePointer); }
    // Shows the window at this inner size above every other window without
    // giving it the keyboard: a hidden one centred at the bottom of the work
    // area of the monitor under the pointer, `bottom_margin` above its edge;
    // a visible one where it is, its bottom edge kept.
    PlatformResult show_notice(std::string_view label, Size inner, double bottom_margin);
    // `handler` runs on the loop thread whenever the window's page starts
    // loading, a reload included; a later handler replaces it.
    PlatformResult on_page_load(std::string_view label, std::function<void()> handler) {
        return on_page_load_impl(label, std::move(handler));
    }

    // Script the window's first document runs at its start, after the
    // window's label is set: answers its page would otherwise ask for. Given
    // before that document has started, it reaches it; a later document (a
    // reload) runs without it. A backend without pages refuses.
    PlatformResult add_page_start(std::string_view label, std::string script) {
        return add_page_start_impl(label, std::move(script));
    }

    // Events to the pages; `payload_json` is JSON text ("null" for none).
    PlatformResult emit(std::string_view event, const Target& target, std::string payload_json) {
        return emit_impl(event, target, std::move(payload_json));
    }
    // Whether a page is there to hear the window's events; a desktop window
    // always carries its page, a headless one only while a client listens.
    bool page_connected(std::string_view label) { return page_connected_impl(label); }

    // The event loop.
    void post(std::function<void()> task) { post_impl(std::move(task)); }
    bool on_loop_thread() const { return on_loop_thread_impl(); }
    // Asks the loop to exit: the run-event hook sees ExitRequested first and
    // may hold the exit back; else it sees Exit and the loop ends.
    void request_exit(int code);
    // Ends the loop (the run-event hook sees Exit) and starts this program
    // again with the same arguments.
    void request_restart();
    // Runs the set-up hook on the loop thread, then the loop until exit, and
    // answers the exit status (1 when the set-up failed).
    int run(Hooks hooks);
    // After `run` returned: whether the loop ended for a restart.
    bool restart_requested() const;

    // Hands a link to the system's handler (never waits for it).
    PlatformResult open_uri(std::string_view uri) { return open_uri_impl(uri); }

    // Native file dialogs. Both block the caller (never the loop thread)
    // until the user chose; none when cancelled.
    std::optional<std::string> save_dialog(const std::string& title, const std::string& filter_name,
                                           const std::vector<std::string>& extensions,
                                           const std::string& suggested_name) {
        return choose_file_impl({FileChoice::Kind::Save, title, filter_name, extensions, suggested_name});
    }
    std::optional<std::string> open_dialog(const std::string& title, const std::string& filter_name,
                                           const std::vector<std::string>& extensions) {
        return choose_file_impl({FileChoice::Kind::Open, title, filter_name, extensions, {}});
    }

    // The smaller doors, one each per platform, living as long as it.
    Menus& menus() { return doors_.menus(); }
    HotKeys& hot_keys() { return doors_.hot_keys(); }
    // The single-key trigger listens to the modifier keys desktop-wide
    // (shell/key_listener.hpp).
    ModifierSource& modifier_keys() { return doors_.modifier_keys(); }
    Keychain& keychain() { return doors_.keychain(); }
    Notifications& notifications() { return doors_.notifications(); }
    // Delivering dictated text: the focused application as accessibility
    // sees it, and the clipboard (shell/desk.hpp, shell/board.hpp).
    Desk& desk() { return doors_.desk(); }
    Board& board() { return doors_.board(); }
    // The session's sleep, lock and screen-saver changes
    // (shell/session_events.hpp).
    SessionEvents& session_events() { return doors_.session_events(); }
    // The owner check (shell/session_services.hpp).
    SessionServices& session_services() { return doors_.session_services(); }

protected:
    // How a backend hands out its doors. Some reach a bus or a display, so
    // each opens its door on its first call and answers that same object
    // after; none is called before the backend is built.
    struct Doors {
        std::function<Menus&()> menus;
        std::function<HotKeys&()> hot_keys;
        std::function<ModifierSource&()> modifier_keys;
        std::function<Keychain&()> keychain;
        std::function<Notifications&()> notifications;
        std::function<Desk&()> desk;
        std::function<Board&()> board;
        std::function<SessionEvents&()> session_events;
        std::function<SessionServices&()> session_services;
    };
    explicit Platform(Doors doors) : doors_(std::move(doors)) {}

    // For the backends: the hooks' calls, each on the loop thread but for
    // `page_call`, which runs on the thread the call arrived on and replies
    // "no command handler" when there is none.
    void window_event(std::string_view label, WindowEvent& event);
    void run_event(RunEvent& event);
    void page_call(PageCall call);
    // The hooks without a loop, for tests that drive a backend directly.
    void set_hooks(Hooks hooks);

private:
    PlatformResult change(std::string_view label, WindowChange::Kind kind) { return change_window_impl(label, WindowChange::of(kind)); }
    void set_up();
    void finish(bool restart, int code);

    virtual PlatformResult create_window_impl(const WindowSpec& spec) = 0;
    // In the order they were built.
    virtual std::vector<std::string> window_labels_impl() = 0;
    virtual PlatformResult change_window_impl(std::string_view label, const WindowChange& change) = 0;
    virtual PlatformValue<WindowState> window_state_impl(std::string_view label) = 0;
    virtual PlatformResult on_page_load_impl(std::string_view label, std::function<void()> handler) = 0;
    virtual PlatformResult emit_impl(std::string_view event, const Target& target, std::string payload_json) = 0;
    virtual PlatformResult add_page_start_impl(std::string_view label, std::string script) {
        (void)label;
        (void)script;
        return quorvane_support::fail(std::string("this platform has no page to start"));
    }
    virtual bool page_connected_impl(std::string_view label) {
        (void)label;
        return true;
    }
    virtual void post_impl(std::function<void()> task) = 0;
    virtual bool on_loop_thread_impl() const = 0;
    // Runs the loop until `stop_loop_impl`; `first` runs on the loop thread
    // before any other task.
    virtual void run_loop_impl(std::function<void()> first) = 0;
    // Ends the loop, on the loop thread: no task posted after runs. The
    // exit event was raised already.
    virtual void stop_loop_impl(bool restart, int code) = 0;
    virtual PlatformResult open_uri_impl(std::string_view uri) = 0;
    virtual std::optional<std::string> choose_file_impl(const FileChoice& choice) = 0;

    Doors doors_;
    mutable std::mutex hooks_mutex_;
    Hooks hooks_;
    int exit_code_ = 0;  // loop thread only
    std::atomic<bool> restart_{false};
};

}  // namespace quorvane::shell
