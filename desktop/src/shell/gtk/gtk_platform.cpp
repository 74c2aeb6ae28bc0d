/*
 * Sets up the platform, drives its event loop and hands out its services. `make_platform` opens
 * the display and builds the object on the thread that becomes the loop thread; `run_loop_impl`
 * then blocks in the GTK loop, and `post_impl` feeds it tasks from any thread. `doors` gives the
 * base class functions that reach each service, some of them made on first use. The free functions
 * after `make_platform` reach GTK-only methods through a `Platform` reference, and do nothing or
 * answer empty for another platform.
 */
#include "shell/gtk/atspi_desk.hpp"
#include "shell/gtk/gtk_notifications.hpp"
#include "shell/gtk/gtk_platform_class.hpp"
#include "shell/gtk/x11_board.hpp"
#include "shell/services/desktop_session_events.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

// `doors(this)` runs before the members exist, so its functions just keep the pointer, and none
// may be called until construction is over.
GtkPlatform::GtkPlatform(std::string csp)
    : Platform(doors(this)), csp_(std::move(csp)), loop_thread_(std::this_thread::get_id()) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, &GtkPlatform::serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

// A timer still armed would call into a platform that is gone.
GtkPlatform::~GtkPlatform() {
    // Zero stands for a timer that is not armed and must not reach g_source_remove.
    for (guint source : {wait_limit_source_, release_soon_source_})
        if (source) g_source_remove(source);
}

std::vector<Served> GtkPlatform::served() {
    // The answer is a copy, as later requests go on adding to the list.
    std::lock_guard lock(mutex_);
    return served_;
}

void GtkPlatform::evaluate(const std::string& label, const std::string& script) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second.view) return;
    webkit_web_view_evaluate_javascript(found->second.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

bool GtkPlatform::has_view(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    return found != windows_.end() && found->second.view;
}

std::string GtkPlatform::title(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second.view) return {};
    // WebKit gives null while the page has no title; that and an unknown window both read as
    // empty.
    const char* text = webkit_web_view_get_title(found->second.view);
    return text ? text : "";
}

Platform::Doors GtkPlatform::doors(GtkPlatform* self) {
    // Handing out `*self` as Menus or HotKeys compiles because this is a member: the class derives
    // from both privately.
    return Doors{
        [self]() -> Menus& { return *self; },
        [self]() -> HotKeys& { return *self; },
        [self]() -> ModifierSource& { return self->modifiers_; },
        [self]() -> Keychain& { return self->keychain_; },
        [self]() -> Notifications& {
            // call_once lets several threads ask at the same moment and still makes one service,
            // which they then share.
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

// The event loop.
void GtkPlatform::post_impl(std::function<void()> task) {
    // The task crosses GLib as a plain pointer, so it is boxed, and the destroy function frees the
    // box even if the source is removed before it runs. Default priority puts tasks level with
    // window events, where idle priority would leave them behind redraws.
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkPlatform::run_loop_impl(std::function<void()> first) {
    // Queued before the loop starts, so `first` runs inside it and may already stop it:
    // gtk_main_quit needs a running loop.
    post(std::move(first));
    gtk_main();
}

quorvane_support::Result<std::unique_ptr<Platform>, std::string> make_platform(const app_context::AppContext& context,
                                                                               int* argc, char*** argv) {
    // The window's class is "quorvane" whatever path or link started the
    // program, so the launcher's entry (StartupWMClass) finds its window.
    g_set_prgname("quorvane");
    // The name has to be set before this call, which takes one from argv when there is none.
    // Without a display it answers false, where gtk_init would end the program.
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
