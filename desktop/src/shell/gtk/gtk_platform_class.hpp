// The GTK platform's one class, shared by the files that hold its parts
// (see the comment over each group of members); nothing outside shell/gtk/
// includes it. Window and web view members are used on the loop thread;
// `mutex_` guards the tables the other threads read (windows_, order_,
// page_loads_, served_) and is never held while GTK or a handler is called
// back.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gtk/gtk_platform.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/x11_hotkeys.hpp"
#include "shell/gtk/x11_modifiers.hpp"
#include "shell/services/polkit_owner_check.hpp"
#include "shell/services/secret_service.hpp"
#include "shell/uri_launcher.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::shell::gtk {

inline constexpr auto kLoopAnswerLimit = std::chrono::seconds(5);

inline std::string missing(std::string_view label) {
    return "no window labelled " + std::string(label);
}

struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The first document's start-up script, taken out once that document
    // has loaded; owned (a reference) while held.
    WebKitUserScript* page_start = nullptr;
    // A hidden window's view and page, held back while the main window's
    // first page loads (the view is null meanwhile); loop thread only.
    std::optional<WindowSpec> waiting;
    // For such a window, until its first page has loaded: the events sent to
    // it meanwhile, in order, given to that page once it has (a shortcut's
    // summon can come before the page that answers it exists).
    bool page_pending = false;
    std::vector<std::string> held_events;
};

class GtkPlatform;

// What a window's signal handlers need: the platform and the window's label.
// Each connection owns its own, freed with the connection.
struct MessageContext {
    GtkPlatform* platform;
    std::string label;
};

inline void drop_context(gpointer data, GClosure*) {
    delete static_cast<MessageContext*>(data);
}

// The tray, the application menu and the hot keys are doors this platform
// is itself: they need its windows and its loop.
class GtkPlatform : public Platform, private Menus, private HotKeys {
public:
    explicit GtkPlatform(std::string csp);
    ~GtkPlatform() override;

    void set_loop_answer_limit(std::chrono::milliseconds limit) { loop_answer_limit_ = limit; }

    std::vector<Served> served();
    void evaluate(const std::string& label, const std::string& script);

    bool has_view(const std::string& label);

    std::string title(const std::string& label);

private:
    // gtk_platform.cpp: the doors, the event loop.
    static Doors doors(GtkPlatform* self);

    // gtk_windows.cpp: windows, their changes and their signals.
    PlatformResult create_window_impl(const WindowSpec& spec) override;
    std::vector<std::string> window_labels_impl() override;
    PlatformResult change_window_impl(std::string_view label, const WindowChange& change) override;
    PlatformValue<WindowState> window_state_impl(std::string_view label) override;
    // gtk_pages.cpp: the web views, their pages, events and calls, the scheme.
    PlatformResult add_page_start_impl(std::string_view label, std::string script) override;
    PlatformResult on_page_load_impl(std::string_view label, std::function<void()> handler) override;

    PlatformResult emit_impl(std::string_view event, const Target& target, std::string payload_json) override;

    void post_impl(std::function<void()> task) override;
    bool on_loop_thread_impl() const override { return std::this_thread::get_id() == loop_thread_; }
    void run_loop_impl(std::function<void()> first) override;
    void stop_loop_impl(bool, int) override { gtk_main_quit(); }

    PlatformResult open_uri_impl(std::string_view uri) override { return launch_with(kDefaultOpener, uri); }

    // gtk_menus.cpp: the tray, the application menu, hot keys, file choosers.
    std::optional<std::string> choose_file_impl(const FileChoice& choice) override;

    PlatformResult create_tray(const TraySpec& spec, MenuHandler on_item) override;
    PlatformResult set_tray_items(std::string_view tray_id, const std::vector<MenuItem>& items) override;
    void release_tray() override;
    bool tray_shown() override;
    PlatformResult set_app_menu(const std::vector<MenuItem>& items, MenuHandler on_item) override;

    bool supported() override { return hotkeys() != nullptr; }
    PlatformResult register_key(const std::string& accelerator, HotKeyHandler handler) override;
    void unregister_all() override;
    void unregister_key(const std::string& accelerator) override;
    bool registered(const std::string& accelerator) override;

    X11HotKeys* hotkeys();

    PlatformResult to_panel(std::string_view label, GdkWindowTypeHint hint, bool takes_keyboard);

    static void show_notice_now(Window& w, Size inner, double bottom_margin);

    void page_load_started(const std::string& label);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

    // gtk_view_wait.cpp: hidden windows' views held while the main page loads.
    bool view_waits(const WindowSpec& spec);
    void attach_waiting_view(Window& w);
    void hold_view(Window& w, const WindowSpec& spec);
    static gboolean on_view_wait_limit(gpointer data);
    void release_waiting_views_soon();
    static gboolean on_main_page_settled(gpointer data);
    void release_waiting_views();

    void give_held_events(const std::string& label);
    void drop_page_start(const std::string& label);

    void attach_app_menu(GtkWidget* window);
    static gboolean on_app_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data);

    std::optional<std::string> choose(GtkFileChooserAction action, const std::string& title,
                                      const std::string& filter_name, const std::vector<std::string>& extensions,
                                      const std::string& suggested_name);

    // Runs `work` on the loop thread and answers its result. A caller that
    // gives up waiting leaves the work queued, so the work owns everything it
    // uses (nothing of the caller's frame) and its answer goes to the shared
    // promise, which outlives whichever side finishes first.
    template <class R, class F>
    R on_loop(F work) {
        if (on_loop_thread()) return work();
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
        if (future.wait_for(loop_answer_limit_) != std::future_status::ready)
            return quorvane_support::fail(std::string("the event loop did not answer"));
        return future.get();
    }

    // `read` answers a T from the window labelled `label`, on the loop thread.
    template <class T, class F>
    PlatformValue<T> read_window(std::string_view label, F read) {
        return on_loop<PlatformValue<T>>(
            [this, name = std::string(label), read = std::move(read)]() -> PlatformValue<T> {
                Window* w = nullptr;
                {
                    std::lock_guard lock(mutex_);
                    auto found = windows_.find(name);
                    if (found == windows_.end()) return quorvane_support::fail(missing(name));
                    w = &found->second;
                }
                return read(*w);
            });
    }

    template <class F>
    PlatformResult with_window(std::string_view label, F act) {
        auto done = read_window<bool>(label, [act = std::move(act)](Window& w) {
            act(w);
            return true;
        });
        if (!done) return quorvane_support::fail(std::move(done).error());
        return {};
    }

    PlatformResult create_now(const WindowSpec& spec);

    void attach_view(const WindowSpec& spec, Window& w);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_focus(const MessageContext& context, bool gained);

    void forget(const std::string& label);

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);

    static void serve_scheme(WebKitURISchemeRequest* request, gpointer data);

    friend quorvane_support::Result<std::unique_ptr<Platform>, std::string> make_platform(
        const app_context::AppContext&, int*, char***);

    std::string csp_;
    std::thread::id loop_thread_;
    std::chrono::milliseconds loop_answer_limit_ = kLoopAnswerLimit;
    std::mutex mutex_;
    std::map<std::string, Window> windows_;
    std::map<std::string, std::function<void()>> page_loads_;
    std::vector<std::string> order_;
    // Hidden windows' views wait no more, and the timers that end their
    // wait while armed (loop thread only).
    bool waiting_released_ = false;
    guint wait_limit_source_ = 0;
    guint release_soon_source_ = 0;
    std::vector<Served> served_;
    std::unique_ptr<Tray> tray_;
    std::vector<MenuItem> app_menu_;
    MenuHandler app_menu_handler_;
    GtkAccelGroup* app_accels_ = nullptr;
    std::mutex hotkeys_mutex_;
    bool hotkeys_opened_ = false;
    std::unique_ptr<X11HotKeys> hotkeys_;
    SecretServiceKeychain keychain_;
    X11Modifiers modifiers_;
    std::once_flag notifications_made_;
    std::unique_ptr<Notifications> notifications_;
    std::once_flag desk_made_;
    std::unique_ptr<Desk> desk_;
    std::once_flag board_made_;
    std::unique_ptr<Board> board_;
    std::once_flag session_events_made_;
    std::unique_ptr<SessionEvents> session_events_;
    PolkitOwnerCheck owner_check_;
};

}  // namespace quorvane::shell::gtk
