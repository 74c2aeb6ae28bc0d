// The one door to the desktop: windows with their web views, events to the
// pages, the event loop, and handing a link to the system. Two backends
// implement it: `gtk/` (GTK 3 + WebKitGTK) and `headless/` (records every
// call; windows are labels). Nothing outside shell/ sees a toolkit type.
//
// Threads: every method may be called from any thread. Window requests made
// off the event-loop thread are posted to it; their answers then describe
// whether the request could be posted, not its effect, which is what the
// callers need (window failures are ignored almost everywhere).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "shell/key_listener.hpp"
#include "shell/notifications.hpp"
#include "shell/session_events.hpp"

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
    bool resizable = true;
    bool visible = true;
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

// The exit protocol every backend follows. A request to exit raises
// ExitRequested with its code; true when no handler held the exit back, so
// the backend goes on to exit.
inline bool exit_allowed(const Hooks& hooks, int code) {
    RunEvent event;
    event.kind = RunEvent::Kind::ExitRequested;
    event.code = code;
    if (hooks.run_event) hooks.run_event(event);
    return !event.prevent_exit;
}

// Raises Exit with the status the loop is about to end with.
inline void announce_exit(const Hooks& hooks, int code) {
    RunEvent event;
    event.kind = RunEvent::Kind::Exit;
    event.code = code;
    if (hooks.run_event) hooks.run_event(event);
}

// One line of a menu: an item the handler hears by its id, or, with an
// empty id, a separator.
struct MenuItem {
    std::string id;
    std::string text;
    std::string accelerator;  // application menu only, in the hot-key syntax
    static MenuItem separator() { return {}; }
    bool is_separator() const { return id.empty(); }
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The status-area icon. The desktop's tray host opens the menu itself, so a
// click of the icon is heard as the item `activate_item` where the host
// offers a second activation (a middle click).
struct TraySpec {
    std::string id;
    std::string tooltip;
    std::span<const std::uint8_t> icon_rgba;  // square, row by row, 4 bytes a pixel
    int icon_size = 0;
    std::vector<MenuItem> items;
    std::string activate_item;
};

// Hears a menu item by its id, on the event-loop thread.
using MenuHandler = std::function<void(const std::string& item_id)>;

// A system-wide key combination going down or up. A held key repeats its
// press without a release in between.
enum class KeyEdge { Pressed, Released };
using HotKeyHandler = std::function<void(KeyEdge)>;

// A keychain failure: whether the keychain could not be reached at all or
// the operation itself failed, with the keychain's own text (never a value).
struct KeychainFailure {
    enum class Step { Unavailable, Operation };
    Step step = Step::Operation;
    std::string text;
    friend bool operator==(const KeychainFailure&, const KeychainFailure&) = default;
};
template <class T>
using KeychainValue = quorvane_support::Result<T, KeychainFailure>;
using KeychainBytes = std::vector<std::uint8_t>;

class Platform : public ModifierSource {
public:
    virtual ~Platform() = default;

    // Windows.
    virtual PlatformResult create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    virtual PlatformResult show(std::string_view label) = 0;
    virtual PlatformResult hide(std::string_view label) = 0;
    virtual PlatformResult unminimize(std::string_view label) = 0;
    virtual PlatformResult focus(std::string_view label) = 0;
    virtual PlatformValue<bool> is_visible(std::string_view label) = 0;
    virtual PlatformValue<Position> outer_position(std::string_view label) = 0;
    virtual PlatformResult set_size(std::string_view label, Size inner) = 0;
    virtual PlatformResult set_position(std::string_view label, Position outer) = 0;
    // Makes a window a floating utility panel: kept above, out of the task
    // bar and pager, on every workspace, not activating the application.
    // Fails with a short reason; the window then stays a plain window.
    virtual PlatformResult make_floating_panel(std::string_view label) = 0;
    // Brings a floating panel forward and gives it the keyboard.
    virtual PlatformResult bring_forward(std::string_view label) = 0;

    // Events to the pages; `payload_json` is JSON text ("null" for none).
    virtual PlatformResult emit(std::string_view event, const Target& target,
                                std::string payload_json) = 0;
    // Whether a page is there to hear the window's events; a desktop window
    // always carries its page, a headless one only while a client listens.
    virtual bool page_connected(std::string_view label) {
        (void)label;
        return true;
    }

    // The event loop.
    virtual void post(std::function<void()> task) = 0;
    virtual bool on_loop_thread() const = 0;
    // Asks the loop to exit: the run-event hook sees ExitRequested first.
    virtual void request_exit(int code) = 0;
    // Ends the loop and starts this program again with the same arguments.
    virtual void request_restart() = 0;
    // Runs the loop until exit and answers the exit status.
    virtual int run(Hooks hooks) = 0;
    // After `run` returned: whether the loop ended for a restart.
    virtual bool restart_requested() const = 0;

    // Hands a link to the system's handler (never waits for it).
    virtual PlatformResult open_uri(std::string_view uri) = 0;

    // Native file dialogs with one named filter of extensions (without dots).
    // Both block the caller (never the loop thread) until the user chose;
    // none when cancelled.
    virtual std::optional<std::string> save_dialog(const std::string& title, const std::string& filter_name,
                                                   const std::vector<std::string>& extensions,
                                                   const std::string& suggested_name) = 0;
    virtual std::optional<std::string> open_dialog(const std::string& title, const std::string& filter_name,
                                                   const std::vector<std::string>& extensions) = 0;

    // The tray: one per process. A desktop without a tray host is no
    // failure (it is logged and the icon waits for one); only an icon or
    // menu that cannot be built is.
    virtual PlatformResult create_tray(const TraySpec& spec, MenuHandler on_item) = 0;
    // Replaces the menu of the tray with this id; fails when there is none.
    virtual PlatformResult set_tray_items(std::string_view tray_id, const std::vector<MenuItem>& items) = 0;
    // Takes the icon away; the menu hears nothing more.
    virtual void release_tray() = 0;

    // The main window's application menu: each item's accelerator works
    // while the main window has the keyboard.
    virtual PlatformResult set_app_menu(const std::vector<MenuItem>& items, MenuHandler on_item) = 0;

    // System-wide hot keys in the accelerator syntax ("Control+Shift+K").
    // A registration fails with a reason: one that names "parse" when the
    // accelerator cannot be read, any other when the desktop refused it
    // (another client holds it). Handlers run on the event-loop thread.
    virtual bool hotkeys_supported() = 0;
    virtual PlatformResult register_hotkey(const std::string& accelerator, HotKeyHandler handler) = 0;
    virtual void unregister_hotkeys() = 0;
    // Gives back one accelerator; one not held is no failure.
    virtual void unregister_hotkey(const std::string& accelerator) = 0;
    // Whether the desktop still holds this accelerator for us.
    virtual bool hotkey_registered(const std::string& accelerator) = 0;

    // The keychain: generic passwords named by (service, account), raw
    // bytes. An item that exists but cannot be read (a locked collection, a
    // refused prompt) is a failure, never absent. Calls may block on the
    // user; make them off the event-loop thread.
    virtual KeychainValue<std::optional<KeychainBytes>> keychain_get(std::string_view service,
                                                                      std::string_view account) = 0;
    virtual KeychainValue<void> keychain_set(std::string_view service, std::string_view account,
                                             std::span<const std::uint8_t> value) = 0;
    // Deleting an absent item succeeds.
    virtual KeychainValue<void> keychain_delete(std::string_view service, std::string_view account) = 0;

    // Notifications: the desktop's notification service, one per platform,
    // living as long as it.
    virtual Notifications& notifications() = 0;

    // Delivering dictated text: the focused application as accessibility
    // sees it, and the clipboard; one each per platform, living as long as
    // it (shell/desk.hpp, shell/board.hpp).
    virtual Desk& desk() = 0;
    virtual Board& board() = 0;

    // The single-key trigger listens to the modifier keys desktop-wide
    // through the ModifierSource this platform is (shell/key_listener.hpp).

    // Notices over other applications (the dictation pill).
    // Makes a window a floating panel of the notification type that never
    // takes the keyboard, neither when shown nor when clicked. Fails like
    // `make_floating_panel`; the window then stays a plain window.
    virtual PlatformResult make_notice_panel(std::string_view label) = 0;
    // Lets every click pass through the window to what lies beneath it.
    virtual PlatformResult ignore_pointer(std::string_view label) = 0;
    // Shows the window at this inner size above every other window without
    // giving it the keyboard: a hidden one centred at the bottom of the work
    // area of the monitor under the pointer, `bottom_margin` above its edge;
    // a visible one where it is, its bottom edge kept.
    virtual PlatformResult show_notice(std::string_view label, Size inner, double bottom_margin) = 0;
    // `handler` runs on the loop thread whenever the window's page starts
    // loading, a reload included; a later handler replaces it.
    virtual PlatformResult on_page_load(std::string_view label, std::function<void()> handler) = 0;

    // The session's sleep, lock and screen-saver changes
    // (shell/session_events.hpp): one per platform, living as long as it.
    virtual SessionEvents& session_events() = 0;
};

}  // namespace quorvane::shell
