// The headless platform: windows are labels with a recorded state, events
// go to whoever listens (the test host, tests), and every call is kept in
// order as one line ("show main", "emit app:flush * null"), so a test can
// read back exactly what the application asked of its desktop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/headless/memory_keychain.hpp"
#include "shell/headless/recorded_board.hpp"
#include "shell/headless/recorded_desk.hpp"
#include "shell/headless/recorded_notifications.hpp"
#include "shell/headless/scripted_modifiers.hpp"
#include "shell/headless/scripted_owner_check.hpp"
#include "shell/headless/scripted_session_events.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell::headless {

// The tray as the application built it.
struct TrayRecord {
    std::string id;
    std::string tooltip;
    std::vector<MenuItem> items;
    std::string activate_item;
    int icon_size = 0;
    std::size_t icon_bytes = 0;
};

struct WindowRecord {
    WindowSpec spec;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool panel = false;
    bool notice = false;
    bool ignores_pointer = false;
    Size size;
    Position position;
};

// The tray, the application menu and the hot keys are doors this platform
// is itself: they share its record and its scripted desktop input.
class HeadlessPlatform : public Platform, private Menus, private HotKeys {
public:
    using EventListener = std::function<void(const std::string& label, const std::string& event,
                                             const std::string& payload_json)>;

    HeadlessPlatform();

    // The tray, application menu and hot keys are recorded, and driven
    // through the scripted desktop input below. Every dialog is cancelled
    // (and recorded): no one is there to choose.

    // The keychain, in memory (see MemoryKeychain); a test injects its
    // failures here.
    MemoryKeychain& keychain() { return keychain_; }
    // Another keychain in its place, such as the Secret Service of a test's
    // private bus. Set it before anything asks for the keychain.
    void use_keychain(std::unique_ptr<Keychain> keychain) { keychain_source_ = std::move(keychain); }

    // Notifications: recorded (see RecordedNotifications) unless a test
    // hands in another service, such as the real one on a private bus. Set
    // it before anything asks for the service.
    RecordedNotifications& recorded_notifications() { return recorded_notifications_; }
    void use_notifications(std::unique_ptr<Notifications> service);

    // Delivery's desk and clipboard: scripted and recorded (see
    // RecordedDesk, RecordedBoard).
    RecordedDesk& recorded_desk() { return recorded_desk_; }
    RecordedBoard& recorded_board() { return recorded_board_; }

    // The single-key listener: refused unless a test allows it, then
    // scripted (see ScriptedModifiers).
    ScriptedModifiers& scripted_modifiers() { return modifiers_; }

    // Notices are recorded ("notice dictation 360x56"); a hidden notice is
    // placed at the origin, a visible one keeps its place.
    //
    // A page starts loading: runs the window's page-load handler on the loop
    // thread and returns once it ran; false when the window has none.
    bool page_starts_loading(std::string_view label);

    // Session changes: none unless a test sends one (see
    // ScriptedSessionEvents), or hands in another source, such as the real
    // one on private buses, before anything watches.
    ScriptedSessionEvents& scripted_session_events() { return session_events_; }
    void use_session_events(std::unique_ptr<SessionEvents> source) { session_source_ = std::move(source); }

    // The owner check: scripted (see ScriptedOwnerCheck) unless a test
    // hands in another, such as polkit's on a private system bus, before
    // anything asks for it.
    ScriptedOwnerCheck& scripted_owner_check() { return owner_check_; }
    void use_session_services(std::unique_ptr<SessionServices> services) { services_source_ = std::move(services); }

    // The hooks, for tests that drive the platform without running its loop.
    using Platform::set_hooks;

    // What was asked, in order.
    std::vector<std::string> calls() const;
    void clear_calls();
    std::optional<WindowRecord> window(std::string_view label) const;
    // The loop runs (between the start of `run` and the exit event).
    bool running() const;

    // Every event delivered to a window, with that window's label.
    void listen(EventListener listener);
    // Every emit, once, with its target (whether or not a window receives it).
    using EmitObserver = std::function<void(const std::string& event, const Target& target,
                                            const std::string& payload_json)>;
    void observe_emits(EmitObserver observer);
    // Who tells whether a window's page listens (the test host, from its open
    // event streams); without one every window counts as having its page, as
    // when a test plays the page itself.
    using PagePresence = std::function<bool(std::string_view label)>;
    void set_page_presence(PagePresence presence);

    // The desktop's side, for tests and the test host: each runs the hook on
    // the loop thread and returns once it ran (at once when no loop runs).
    void call_from_page(PageCall call);
    WindowEvent user_closes(std::string_view label);
    void user_focuses(std::string_view label, bool gained);
    void user_reopens();

    // Scripted desktop input: each runs its handler on the loop thread and
    // returns once it ran; false when nothing was there to hear it (no
    // tray, no such registration).
    bool choose_tray_item(const std::string& item_id);
    bool activate_tray();
    bool choose_app_menu_item(const std::string& item_id);
    // Matches registrations by what the accelerator means, so "Ctrl+Q"
    // reaches a key registered as "CmdOrCtrl+Q".
    bool press_hotkey(const std::string& accelerator, KeyEdge edge);

    std::optional<TrayRecord> tray() const;
    // Whether the desktop shows a tray icon (it does, until told not to).
    void set_tray_host(bool present);
    std::vector<MenuItem> app_menu() const;
    // The accelerators held, in registration order.
    std::vector<std::string> hotkeys() const;

    // Another client holds this combination: registering it fails.
    void hold_hotkey_elsewhere(const std::string& accelerator);
    // The desktop forgets this registration without telling us.
    void drop_hotkey(const std::string& accelerator);
    // A desktop without system-wide keys.
    void refuse_hotkeys(bool refuse);

    // Makes the next builds of these labels fail (a window the desktop
    // refuses), and `make_floating_panel` fail for every window.
    void refuse_windows(std::vector<std::string> labels);
    void refuse_panels(bool refuse);
    // Makes every `open_uri` fail with this text.
    void refuse_uris(std::optional<std::string> reason);

private:
    PlatformResult create_window_impl(const WindowSpec& spec) override;
    std::vector<std::string> window_labels_impl() override;
    PlatformResult change_window_impl(std::string_view label, const WindowChange& change) override;
    PlatformValue<WindowState> window_state_impl(std::string_view label) override;
    PlatformResult on_page_load_impl(std::string_view label, std::function<void()> handler) override;
    PlatformResult emit_impl(std::string_view event, const Target& target, std::string payload_json) override;
    bool page_connected_impl(std::string_view label) override;
    void post_impl(std::function<void()> task) override;
    bool on_loop_thread_impl() const override;
    void run_loop_impl(std::function<void()> first) override;
    void stop_loop_impl(bool restart, int code) override;
    PlatformResult open_uri_impl(std::string_view uri) override;
    std::optional<std::string> choose_file_impl(const FileChoice& choice) override;

    PlatformResult create_tray(const TraySpec& spec, MenuHandler on_item) override;
    PlatformResult set_tray_items(std::string_view tray_id, const std::vector<MenuItem>& items) override;
    void release_tray() override;
    bool tray_shown() override;
    PlatformResult set_app_menu(const std::vector<MenuItem>& items, MenuHandler on_item) override;
    bool supported() override;
    PlatformResult register_key(const std::string& accelerator, HotKeyHandler handler) override;
    void unregister_all() override;
    void unregister_key(const std::string& accelerator) override;
    bool registered(const std::string& accelerator) override;

    void record(std::string line);
    // Runs `task` on the loop and waits; runs it here when no loop runs.
    void on_loop(const std::function<void()>& task);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, WindowRecord, std::less<>> windows_;
    std::vector<std::string> window_order_;
    std::vector<EventListener> listeners_;
    std::vector<EmitObserver> observers_;
    std::vector<std::string> refused_windows_;
    bool refuse_panels_ = false;
    std::optional<std::string> refuse_uris_;

    struct HotKey {
        std::string accelerator;
        std::uint8_t modifiers;
        std::string keysym;
        HotKeyHandler handler;
    };
    std::optional<TrayRecord> tray_;
    bool tray_host_ = true;
    MenuHandler tray_handler_;
    std::vector<MenuItem> app_menu_;
    MenuHandler app_menu_handler_;
    std::vector<HotKey> hotkeys_;
    std::vector<std::string> held_elsewhere_;
    bool refuse_hotkeys_ = false;

    std::unique_ptr<Keychain> keychain_source_;
    MemoryKeychain keychain_{[this](std::string line) {
        std::lock_guard lock(mutex_);
        record(std::move(line));
    }};
    ScriptedModifiers modifiers_;
    ScriptedSessionEvents session_events_;
    std::unique_ptr<SessionEvents> session_source_;
    ScriptedOwnerCheck owner_check_;
    std::unique_ptr<SessionServices> services_source_;
    std::map<std::string, std::function<void()>, std::less<>> page_loads_;
    PagePresence page_presence_;

    mutable std::mutex loop_mutex_;
    std::condition_variable loop_wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread::id loop_thread_;

    RecordedNotifications recorded_notifications_{[this](std::string line) {
        std::lock_guard lock(mutex_);
        record(std::move(line));
    }};
    std::unique_ptr<Notifications> notifications_;

    RecordedDesk recorded_desk_{[this](std::string line) {
        std::lock_guard lock(mutex_);
        record(std::move(line));
    }};
    RecordedBoard recorded_board_{[this](std::string line) {
        std::lock_guard lock(mutex_);
        record(std::move(line));
    }};
};

}  // namespace quorvane::shell::headless
