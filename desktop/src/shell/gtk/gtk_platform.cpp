#include "shell/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/serve.hpp"
#include "shell/accelerator.hpp"
#include "shell/gtk/atspi_desk.hpp"
#include "shell/gtk/frameless.hpp"
#include "shell/gtk/gtk_notifications.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/x11_board.hpp"
#include "shell/gtk/x11_hotkeys.hpp"
#include "shell/gtk/x11_modifiers.hpp"
#include "shell/page_answer.hpp"
#include "shell/page_message.hpp"
#include "shell/services/desktop_session_events.hpp"
#include "shell/services/polkit_owner_check.hpp"
#include "shell/services/secret_service.hpp"
#include "shell/uri_launcher.hpp"
#include "shell/windows/labels.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

namespace {

constexpr auto kLoopAnswerLimit = std::chrono::seconds(5);
// The longest a hidden window's view waits for the main window's first page.
constexpr auto kViewWaitLimit = std::chrono::milliseconds(3000);
// How long after the main window's first page has loaded they wait: its
// first frame comes 100-300 ms after its load.
constexpr auto kViewAfterMainLoad = std::chrono::milliseconds(500);

std::string missing(std::string_view label) { return "no window labelled " + std::string(label); }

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

// The most events a window whose page is still to load keeps.
constexpr std::size_t kHeldEventsLimit = 64;

class GtkPlatform;

// What a window's signal handlers need: the platform and the window's label.
// Each connection owns its own, freed with the connection.
struct MessageContext {
    GtkPlatform* platform;
    std::string label;
};

void drop_context(gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); }

// The tray, the application menu and the hot keys are doors this platform
// is itself: they need its windows and its loop.
class GtkPlatform : public Platform, private Menus, private HotKeys {
public:
    explicit GtkPlatform(std::string csp)
        : Platform(doors(this)), csp_(std::move(csp)), loop_thread_(std::this_thread::get_id()) {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, kScheme, &GtkPlatform::serve_scheme, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    }
    // A timer still armed would call into a platform that is gone.
    ~GtkPlatform() override {
        for (guint source : {wait_limit_source_, release_soon_source_})
            if (source) g_source_remove(source);
    }

    void set_loop_answer_limit(std::chrono::milliseconds limit) { loop_answer_limit_ = limit; }

    std::vector<Served> served() {
        std::lock_guard lock(mutex_);
        return served_;
    }
    void evaluate(const std::string& label, const std::string& script) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        if (found == windows_.end() || !found->second.view) return;
        webkit_web_view_evaluate_javascript(found->second.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    bool has_view(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        return found != windows_.end() && found->second.view;
    }

    std::string title(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        if (found == windows_.end() || !found->second.view) return {};
        const char* text = webkit_web_view_get_title(found->second.view);
        return text ? text : "";
    }

private:
    static Doors doors(GtkPlatform* self) {
        return Doors{
            [self]() -> Menus& { return *self; },
            [self]() -> HotKeys& { return *self; },
            [self]() -> ModifierSource& { return self->modifiers_; },
            [self]() -> Keychain& { return self->keychain_; },
            [self]() -> Notifications& {
                std::call_once(self->notifications_made_, [self] {
                    self->notifications_ =
                        make_notifications([self](std::function<void()> task) { self->post(std::move(task)); });
                });
                return *self->notifications_;
            },
            [self]() -> Desk& {
                std::call_once(self->desk_made_, [self] { self->desk_ = make_atspi_desk(); });
                return *self->desk_;
            },
            [self]() -> Board& {
                std::call_once(self->board_made_, [self] { self->board_ = make_x11_board(); });
                return *self->board_;
            },
            [self]() -> SessionEvents& {
                std::call_once(self->session_events_made_,
                               [self] { self->session_events_ = std::make_unique<DesktopSessionEvents>(); });
                return *self->session_events_;
            },
            [self]() -> SessionServices& { return self->owner_check_; },
        };
    }

    // Windows.
    PlatformResult create_window_impl(const WindowSpec& spec) override {
        return on_loop<PlatformResult>([this, spec]() -> PlatformResult { return create_now(spec); });
    }
    std::vector<std::string> window_labels_impl() override {
        std::lock_guard lock(mutex_);
        return order_;
    }
    PlatformResult change_window_impl(std::string_view label, const WindowChange& change) override {
        using Kind = WindowChange::Kind;
        // A view held back is wanted as soon as its window is.
        if (change.kind == Kind::Show || change.kind == Kind::BringForward || change.kind == Kind::Focus ||
            change.kind == Kind::ShowNotice || change.kind == Kind::ShowMinimized)
            (void)with_window(label, [this](Window& w) { attach_waiting_view(w); });
        switch (change.kind) {
            case Kind::Show: return with_window(label, [](Window& w) { gtk_widget_show_all(w.window); });
            case Kind::Hide: return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
            case Kind::Unminimize:
                return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
            case Kind::Minimize:
                return with_window(label, [](Window& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
            case Kind::Focus: return with_window(label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.window)); });
            case Kind::BringForward:
                return with_window(label, [](Window& w) {
                    gtk_widget_show_all(w.window);
                    gtk_window_present_with_time(GTK_WINDOW(w.window), GDK_CURRENT_TIME);
                });
            case Kind::Resize:
                return with_window(label, [inner = change.size](Window& w) {
                    gtk_window_resize(GTK_WINDOW(w.window), static_cast<gint>(inner.width),
                                      static_cast<gint>(inner.height));
                });
            case Kind::Move:
                return with_window(label, [outer = change.position](Window& w) {
                    gtk_window_move(GTK_WINDOW(w.window), static_cast<gint>(outer.x), static_cast<gint>(outer.y));
                });
            case Kind::FloatingPanel: return to_panel(label, GDK_WINDOW_TYPE_HINT_UTILITY, true);
            case Kind::NoticePanel: return to_panel(label, GDK_WINDOW_TYPE_HINT_NOTIFICATION, false);
            case Kind::IgnorePointer:
                return with_window(label, [](Window& w) {
                    // Kept by the widget and applied again whenever it is realized.
                    cairo_region_t* nothing = cairo_region_create();
                    gtk_widget_input_shape_combine_region(w.window, nothing);
                    cairo_region_destroy(nothing);
                });
            case Kind::ShowNotice:
                return with_window(label, [inner = change.size, margin = change.bottom_margin](Window& w) {
                    show_notice_now(w, inner, margin);
                });
            // The same request the window manager's close button makes: the
            // delete event reaches the window-event hook.
            case Kind::Close: return with_window(label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.window)); });
            case Kind::ShowMinimized:
                return with_window(label, [](Window& w) {
                    // Asked before the window is mapped, it reaches the screen minimised.
                    gtk_window_iconify(GTK_WINDOW(w.window));
                    gtk_widget_show_all(w.window);
                });
            case Kind::Maximize:
                return with_window(label, [](Window& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
            case Kind::Unmaximize:
                return with_window(label, [](Window& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
            case Kind::ToggleMaximize:
                return with_window(label, [](Window& w) {
                    GtkWindow* window = GTK_WINDOW(w.window);
                    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
                    else gtk_window_maximize(window);
                });
            case Kind::StartMoveDrag:
                return with_window(label, [](Window& w) { begin_move_drag(GTK_WINDOW(w.window)); });
        }
        return fail(std::string("an unknown window change"));
    }
    PlatformValue<WindowState> window_state_impl(std::string_view label) override {
        return read_window<WindowState>(label, [](Window& w) {
            gint x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
            return WindowState{static_cast<bool>(gtk_widget_get_visible(w.window)),
                               Position{static_cast<double>(x), static_cast<double>(y)},
                               static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(w.window)))};
        });
    }
    PlatformResult add_page_start_impl(std::string_view label, std::string script) override {
        return with_window(label, [script = std::move(script)](Window& w) {
            if (!w.view) return;
            WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(w.view);
            if (w.page_start) {
                webkit_user_content_manager_remove_script(content, w.page_start);
                webkit_user_script_unref(w.page_start);
            }
            w.page_start = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, w.page_start);
        });
    }
    PlatformResult on_page_load_impl(std::string_view label, std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        if (!windows_.count(std::string(label))) return fail(missing(label));
        page_loads_.insert_or_assign(std::string(label), std::move(handler));
        return {};
    }

    PlatformResult emit_impl(std::string_view event, const Target& target, std::string payload_json) override {
        const std::string script = "window.__quorvaneEvent && window.__quorvaneEvent(" +
                                   nlohmann::json(std::string(event)).dump() + "," + payload_json + ");";
        post([this, target, script] {
            std::vector<WebKitWebView*> views;
            {
                std::lock_guard lock(mutex_);
                for (const auto& label : order_) {
                    if (!target.reaches(label)) continue;
                    Window& w = windows_[label];
                    if (w.page_pending) {
                        if (w.held_events.size() < kHeldEventsLimit) w.held_events.push_back(script);
                    } else if (w.view) {
                        views.push_back(w.view);
                    }
                }
            }
            for (WebKitWebView* view : views)
                webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
        });
        return {};
    }

    // The event loop.
    void post_impl(std::function<void()> task) override {
        auto* boxed = new std::function<void()>(std::move(task));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    bool on_loop_thread_impl() const override { return std::this_thread::get_id() == loop_thread_; }
    void run_loop_impl(std::function<void()> first) override {
        post(std::move(first));
        gtk_main();
    }
    void stop_loop_impl(bool, int) override { gtk_main_quit(); }

    PlatformResult open_uri_impl(std::string_view uri) override { return launch_with(kDefaultOpener, uri); }

    std::optional<std::string> choose_file_impl(const FileChoice& choice) override {
        return choose(choice.kind == FileChoice::Kind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN,
                      choice.title, choice.filter_name, choice.extensions, choice.suggested_name);
    }

    // Tray and application menu.
    PlatformResult create_tray(const TraySpec& spec, MenuHandler on_item) override {
        return on_loop<PlatformResult>([this, spec, on_item]() -> PlatformResult {
            if (tray_) return fail(std::string("the tray exists already"));
            auto made = Tray::create(spec, on_item);
            if (!made) return fail(std::move(made).error());
            tray_ = std::move(made).value();
            return {};
        });
    }
    PlatformResult set_tray_items(std::string_view tray_id, const std::vector<MenuItem>& items) override {
        return on_loop<PlatformResult>([this, id = std::string(tray_id), items]() -> PlatformResult {
            if (!tray_ || tray_->id() != id) return fail("no tray with the id " + id);
            return tray_->set_items(items);
        });
    }
    void release_tray() override {
        (void)on_loop<PlatformResult>([this]() -> PlatformResult {
            tray_.reset();
            return {};
        });
    }
    bool tray_shown() override {
        auto shown = on_loop<PlatformValue<bool>>([this]() -> PlatformValue<bool> { return tray_ && tray_->shown(); });
        return shown && *shown;
    }
    PlatformResult set_app_menu(const std::vector<MenuItem>& items, MenuHandler on_item) override {
        return on_loop<PlatformResult>([this, items, on_item]() -> PlatformResult {
            app_menu_ = items;
            app_menu_handler_ = on_item;
            std::lock_guard lock(mutex_);
            if (auto main = windows_.find("main"); main != windows_.end()) attach_app_menu(main->second.window);
            return {};
        });
    }

    // Hot keys, on the X11 grab layer.
    bool supported() override { return hotkeys() != nullptr; }
    PlatformResult register_key(const std::string& accelerator, HotKeyHandler handler) override {
        X11HotKeys* keys = hotkeys();
        if (!keys) return fail(std::string("this desktop session has no X display for system-wide keys"));
        return keys->grab(accelerator, std::move(handler));
    }
    void unregister_all() override {
        if (X11HotKeys* keys = hotkeys()) keys->ungrab_all();
    }
    void unregister_key(const std::string& accelerator) override {
        if (X11HotKeys* keys = hotkeys()) keys->ungrab(accelerator);
    }
    bool registered(const std::string& accelerator) override {
        X11HotKeys* keys = hotkeys();
        return keys && keys->held(accelerator);
    }

    // The grab layer, opened on first use (none without an X display).
    X11HotKeys* hotkeys() {
        std::lock_guard lock(hotkeys_mutex_);
        if (!hotkeys_opened_) {
            hotkeys_opened_ = true;
            hotkeys_ = X11HotKeys::open([this](std::function<void()> task) { post(std::move(task)); });
        }
        return hotkeys_.get();
    }

    // The panel attributes only take before the window reaches the screen.
    PlatformResult to_panel(std::string_view label, GdkWindowTypeHint hint, bool takes_keyboard) {
        auto realized = read_window<bool>(label, [hint, takes_keyboard](Window& w) -> bool {
            GtkWindow* window = GTK_WINDOW(w.window);
            if (gtk_widget_get_realized(w.window)) return true;
            gtk_window_set_type_hint(window, hint);
            gtk_window_set_keep_above(window, TRUE);
            gtk_window_set_skip_taskbar_hint(window, TRUE);
            gtk_window_set_skip_pager_hint(window, TRUE);
            gtk_window_stick(window);
            if (!takes_keyboard) {
                gtk_window_set_accept_focus(window, FALSE);
                gtk_window_set_focus_on_map(window, FALSE);
            }
            return false;
        });
        if (!realized) return fail(std::move(realized).error());
        if (*realized) return fail(std::string("the window is already on screen"));
        return {};
    }

    // Loop thread only.
    static void show_notice_now(Window& w, Size inner, double bottom_margin) {
        GtkWindow* window = GTK_WINDOW(w.window);
        gint width = static_cast<gint>(inner.width);
        const gint height = static_cast<gint>(inner.height);
        gint x = 0, y = 0;
        if (gtk_widget_get_visible(w.window)) {
            gint at_x = 0, at_y = 0, was_height = 0;
            gtk_window_get_position(window, &at_x, &at_y);
            gtk_window_get_size(window, &width, &was_height);
            x = at_x;
            y = at_y + was_height - height;
        } else {
            GdkDisplay* display = gtk_widget_get_display(w.window);
            GdkMonitor* monitor = nullptr;
            if (GdkSeat* seat = gdk_display_get_default_seat(display))
                if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
                    gint px = 0, py = 0;
                    gdk_device_get_position(pointer, nullptr, &px, &py);
                    monitor = gdk_display_get_monitor_at_point(display, px, py);
                }
            if (!monitor) monitor = gdk_display_get_monitor(display, 0);
            GdkRectangle area{0, 0, width, height};
            if (monitor) gdk_monitor_get_workarea(monitor, &area);
            x = area.x + std::max((area.width - width) / 2, 0);
            y = area.y + area.height - static_cast<gint>(bottom_margin) - height;
        }
        // A window that is not resizable takes its content's size: the web
        // view asks for this one exactly.
        gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
        gtk_window_resize(window, width, height);
        gtk_window_move(window, x, y);
        gtk_widget_show_all(w.window);
        if (GdkWindow* native = gtk_widget_get_window(w.window)) gdk_window_raise(native);
    }

    void page_load_started(const std::string& label) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (auto found = page_loads_.find(label); found != page_loads_.end()) handler = found->second;
        }
        if (handler) handler();
    }
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* context = static_cast<MessageContext*>(data);
        if (event == WEBKIT_LOAD_FINISHED) {
            context->platform->drop_page_start(context->label);
            context->platform->give_held_events(context->label);
            if (context->label == kMain) context->platform->release_waiting_views_soon();
        }
        if (event != WEBKIT_LOAD_STARTED) return;
        context->platform->page_load_started(context->label);
    }

    // Each web view starts a web process of its own as it is made, and those
    // of the hidden windows made at start-up (the floating cards) would start
    // beside the main window's and share the processor with it while the
    // page a person waits for loads. So a hidden window made before the main
    // window's first page has loaded gets its view and page once that page
    // has loaded (failed or not), when the window is first shown, or after
    // kViewWaitLimit, whichever comes first. Loop thread only.
    bool view_waits(const WindowSpec& spec) {
        if (spec.visible || spec.label == kMain || waiting_released_) return false;
        std::lock_guard lock(mutex_);
        return windows_.count(kMain) > 0;
    }
    void attach_waiting_view(Window& w) {
        if (!w.waiting) return;
        const WindowSpec spec = std::move(*w.waiting);
        w.waiting.reset();
        attach_view(spec, w);
    }
    void hold_view(Window& w, const WindowSpec& spec) {
        w.waiting = spec;
        {
            std::lock_guard lock(mutex_);
            w.page_pending = true;
        }
        if (wait_limit_source_) return;
        wait_limit_source_ =
            g_timeout_add(static_cast<guint>(kViewWaitLimit.count()), &GtkPlatform::on_view_wait_limit, this);
    }
    static gboolean on_view_wait_limit(gpointer data) {
        auto* self = static_cast<GtkPlatform*>(data);
        self->wait_limit_source_ = 0;
        self->release_waiting_views();
        return G_SOURCE_REMOVE;
    }
    void release_waiting_views_soon() {
        if (waiting_released_ || release_soon_source_) return;
        release_soon_source_ =
            g_timeout_add(static_cast<guint>(kViewAfterMainLoad.count()), &GtkPlatform::on_main_page_settled, this);
    }
    static gboolean on_main_page_settled(gpointer data) {
        auto* self = static_cast<GtkPlatform*>(data);
        self->release_soon_source_ = 0;
        self->release_waiting_views();
        return G_SOURCE_REMOVE;
    }
    void release_waiting_views() {
        waiting_released_ = true;
        std::vector<Window*> waiting;
        {
            std::lock_guard lock(mutex_);
            for (auto& [label, w] : windows_)
                if (w.waiting) waiting.push_back(&w);
        }
        for (Window* w : waiting) attach_waiting_view(*w);
    }

    // The events a held window's page was sent before it loaded, now that
    // it has: its bootstrap keeps them until the page's bridge takes them.
    void give_held_events(const std::string& label) {
        std::vector<std::string> held;
        WebKitWebView* view = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto found = windows_.find(label);
            if (found == windows_.end() || !found->second.page_pending) return;
            found->second.page_pending = false;
            held.swap(found->second.held_events);
            view = found->second.view;
        }
        if (!view) return;
        for (const std::string& script : held)
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // The first document has run its start-up script: later ones go without.
    void drop_page_start(const std::string& label) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        if (found == windows_.end() || !found->second.page_start) return;
        Window& w = found->second;
        webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(w.view), w.page_start);
        webkit_user_script_unref(w.page_start);
        w.page_start = nullptr;
    }

    // Each item's accelerator, while the window has the keyboard; loop
    // thread only.
    void attach_app_menu(GtkWidget* window) {
        if (app_accels_) {
            gtk_window_remove_accel_group(GTK_WINDOW(window), app_accels_);
            g_object_unref(app_accels_);
        }
        app_accels_ = gtk_accel_group_new();
        for (const MenuItem& item : app_menu_) {
            auto parsed = parse_accelerator(item.accelerator);
            if (!parsed) continue;
            const guint keyval = gdk_keyval_from_name(parsed->keysym.c_str());
            unsigned mods = 0;
            if (parsed->modifiers & kShift) mods |= GDK_SHIFT_MASK;
            if (parsed->modifiers & kControl) mods |= GDK_CONTROL_MASK;
            if (parsed->modifiers & kAlt) mods |= GDK_MOD1_MASK;
            if (parsed->modifiers & kSuper) mods |= GDK_SUPER_MASK;
            auto* context = new MessageContext{this, item.id};
            GClosure* closure = g_cclosure_new(G_CALLBACK(&GtkPlatform::on_app_accel), context, &drop_context);
            gtk_accel_group_connect(app_accels_, keyval, static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE,
                                    closure);
        }
        gtk_window_add_accel_group(GTK_WINDOW(window), app_accels_);
    }
    static gboolean on_app_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
        auto* context = static_cast<MessageContext*>(data);
        if (context->platform->app_menu_handler_) context->platform->app_menu_handler_(context->label);
        return TRUE;
    }

    // Runs the chooser on the loop thread; the caller waits as long as the
    // user takes (never on the loop thread itself, which would stall it).
    std::optional<std::string> choose(GtkFileChooserAction action, const std::string& title,
                                      const std::string& filter_name, const std::vector<std::string>& extensions,
                                      const std::string& suggested_name) {
        if (on_loop_thread()) return std::nullopt;
        auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = chosen->get_future();
        post([=] {
            const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
            GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel",
                                                            GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                            GTK_RESPONSE_ACCEPT, nullptr);
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, filter_name.c_str());
            for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
            if (save) {
                gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
            }
            std::optional<std::string> path;
            if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                    path = name;
                    g_free(name);
                }
            }
            gtk_widget_destroy(dialog);
            chosen->set_value(std::move(path));
        });
        return future.get();
    }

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
            return fail(std::string("the event loop did not answer"));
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
                    if (found == windows_.end()) return fail(missing(name));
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
        if (!done) return fail(std::move(done).error());
        return {};
    }

    PlatformResult create_now(const WindowSpec& spec) {
        {
            std::lock_guard lock(mutex_);
            if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
        }
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(spec.inner.width),
                                    static_cast<gint>(spec.inner.height));
        gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
        if (spec.min_inner.width > 0 && spec.min_inner.height > 0) {
            GdkGeometry least{};
            least.min_width = static_cast<gint>(spec.min_inner.width);
            least.min_height = static_cast<gint>(spec.min_inner.height);
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &least, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
        gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focused);
        if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        if (spec.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(window);
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
                gtk_widget_set_visual(window, rgba);
                gtk_widget_set_app_paintable(window, TRUE);
            }
        }
        g_signal_connect_data(window, "delete-event", G_CALLBACK(&GtkPlatform::on_delete),
                              new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
        g_signal_connect_data(window, "focus-in-event", G_CALLBACK(&GtkPlatform::on_focus_in),
                              new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
        g_signal_connect_data(window, "focus-out-event", G_CALLBACK(&GtkPlatform::on_focus_out),
                              new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
        const bool waits = view_waits(spec);
        Window* made = nullptr;
        {
            std::lock_guard lock(mutex_);
            made = &(windows_[spec.label] = Window{spec.label, window, nullptr, nullptr, std::nullopt, false, {}});
            order_.push_back(spec.label);
        }
        if (spec.label == "main" && !app_menu_.empty()) attach_app_menu(window);
        if (waits) hold_view(*made, spec);
        else attach_view(spec, *made);
        if (spec.visible) gtk_widget_show_all(window);
        return {};
    }

    // The window's web view, with its bootstrap script and message handler,
    // loading the window's page.
    void attach_view(const WindowSpec& spec, Window& w) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // Events that come before the page's bridge exists wait for it.
        const std::string bootstrap = "window.__QUORVANE__ = " + window_metadata(spec.label) +
                                      ";window.__quorvaneEvent = function (name, payload) {"
                                      "(window.__quorvaneEarly = window.__quorvaneEarly || []).push([name, payload]);};";
        WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                          nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_signal_connect_data(content, "script-message-with-reply-received::quorvane",
                              G_CALLBACK(&GtkPlatform::on_message), new MessageContext{this, spec.label},
                              &drop_context, GConnectFlags(0));
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvane", nullptr);

        GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
        g_object_unref(content);
        // A see-through window (its visual chosen above) shows through its page.
        if (spec.transparent && gtk_widget_get_app_paintable(w.window)) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
        }
        gtk_container_add(GTK_CONTAINER(w.window), view);
        if (gtk_widget_get_visible(w.window)) gtk_widget_show(view);
        if (!spec.decorations && spec.resizable) resize_from_edges(GTK_WINDOW(w.window), view);
        g_signal_connect_data(view, "load-changed", G_CALLBACK(&GtkPlatform::on_load_changed),
                              new MessageContext{this, spec.label}, &drop_context, GConnectFlags(0));
        {
            std::lock_guard lock(mutex_);
            w.view = WEBKIT_WEB_VIEW(view);
        }
        const std::string uri = std::string(kScheme) + "://app/" + spec.page;
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* context = static_cast<MessageContext*>(data);
        WindowEvent event;
        event.kind = WindowEvent::Kind::CloseRequested;
        context->platform->window_event(context->label, event);
        if (event.prevent_close) return TRUE;
        context->platform->forget(context->label);
        return FALSE;
    }
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
        return on_focus(*static_cast<MessageContext*>(data), true);
    }
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
        return on_focus(*static_cast<MessageContext*>(data), false);
    }
    static gboolean on_focus(const MessageContext& context, bool gained) {
        WindowEvent event;
        event.kind = WindowEvent::Kind::Focus;
        event.focused = gained;
        context.platform->window_event(context.label, event);
        return FALSE;
    }

    void forget(const std::string& label) {
        bool none_left = false;
        {
            std::lock_guard lock(mutex_);
            if (auto found = windows_.find(label); found != windows_.end() && found->second.page_start)
                webkit_user_script_unref(found->second.page_start);
            windows_.erase(label);
            page_loads_.erase(label);
            order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
            none_left = windows_.empty();
        }
        // The last window closed (the notebook did not open, so main is the
        // only one): the application ends, through the quit flow.
        if (none_left) request_exit(0);
        else if (label == kMain) release_waiting_views();
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* context = static_cast<MessageContext*>(data);
        PageCall call;
        call.window = context->label;
        gchar* json = jsc_value_to_json(value, 0);
        auto message = read_page_message(json ? json : "null");
        g_free(json);
        webkit_script_message_reply_ref(reply);
        // The answer is made in the context the message came from: a context
        // of our own per reply would mean a whole script engine made and torn
        // down for every call, and values that outlive their engine.
        auto* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
        GtkPlatform* self = context->platform;
        call.reply = [self, reply, js](bool ok, std::string answer) {
            const std::string text = answer_object(ok, answer);
            // The reply belongs to the loop thread; a command answered on a
            // pool thread posts it there.
            self->post([reply, js, text] {
                JSCValue* result = jsc_value_new_string(js, text.c_str());
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
                g_object_unref(js);
                webkit_script_message_reply_unref(reply);
            });
        };
        if (!message) {
            call.reply(false, "\"a call names its command\"");
            return TRUE;
        }
        call.command = std::move(message->command);
        call.args_json = std::move(message->args_json);
        self->page_call(std::move(call));
        return TRUE;
    }

    static void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkPlatform*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        const assets::Response page = assets::serve(path ? path : "/");
        GInputStream* body = g_memory_input_stream_new_from_data(page.body.data(),
                                                                 static_cast<gssize>(page.body.size()), nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(page.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status),
                                              page.status == 200 ? "OK" : "Not Found");
        const std::string type(page.content_type.empty() ? "text/plain" : page.content_type);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        std::string csp;
        if (page.is_html && page.status == 200) {
            csp = self->csp_;
            soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
        }
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(body);
        std::lock_guard lock(self->mutex_);
        self->served_.push_back(Served{path ? path : "/", page.status, csp});
    }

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

}  // namespace

quorvane_support::Result<std::unique_ptr<Platform>, std::string> make_platform(const app_context::AppContext& context,
                                                                               int* argc, char*** argv) {
    // The window's class is "quorvane" whatever path or link started the
    // program, so the launcher's entry (StartupWMClass) finds its window.
    g_set_prgname("quorvane");
    if (!gtk_init_check(argc, argv)) return fail(std::string("cannot open the display"));
    return std::unique_ptr<Platform>(new GtkPlatform(context.content_security_policy));
}

std::vector<Served> served(Platform& platform) {
    auto* gtk = dynamic_cast<GtkPlatform*>(&platform);
    return gtk ? gtk->served() : std::vector<Served>{};
}

void evaluate(Platform& platform, const std::string& label, const std::string& script) {
    if (auto* gtk = dynamic_cast<GtkPlatform*>(&platform)) gtk->evaluate(label, script);
}

std::string title(Platform& platform, const std::string& label) {
    auto* gtk = dynamic_cast<GtkPlatform*>(&platform);
    return gtk ? gtk->title(label) : std::string();
}

bool has_view(Platform& platform, const std::string& label) {
    auto* gtk = dynamic_cast<GtkPlatform*>(&platform);
    return gtk && gtk->has_view(label);
}

void set_loop_answer_limit(Platform& platform, std::chrono::milliseconds limit) {
    if (auto* gtk = dynamic_cast<GtkPlatform*>(&platform)) gtk->set_loop_answer_limit(limit);
}

}  // namespace quorvane::shell::gtk
