/*
 * Serves the tray, the application menu, the system-wide keys and the file chooser. Tray and menu
 * calls hand their work to `on_loop`, which runs it on the loop thread and waits a limited time
 * for the answer, so the tray and menu members are touched there alone. The key calls go straight
 * to the grab layer on the caller's thread, opened once behind its own mutex. The chooser waits
 * without a limit, so it needs a caller off the loop thread and a loop that is running.
 */
#include "shell/accelerator.hpp"
#include "shell/gtk/gtk_platform_class.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

std::optional<std::string> GtkPlatform::choose_file_impl(const FileChoice& choice) {
    return choose(choice.kind == FileChoice::Kind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                  choice.title, choice.filter_name, choice.extensions, choice.suggested_name);
}

// Tray and application menu.
PlatformResult GtkPlatform::create_tray(const TraySpec& spec, MenuHandler on_item) {
    // Copies are captured, as the work may still run after the caller has given up waiting: a call
    // that reported no answer can yet make the tray.
    return on_loop<PlatformResult>([this, spec, on_item]() -> PlatformResult {
        if (tray_) return fail(std::string("the tray exists already"));
        auto made = Tray::create(spec, on_item);
        if (!made) return fail(std::move(made).error());
        tray_ = std::move(made).value();
        return {};
    });
}

PlatformResult GtkPlatform::set_tray_items(std::string_view tray_id, const std::vector<MenuItem>& items) {
    // `tray_id` is a view into the caller's memory, so the work takes a string of its own.
    return on_loop<PlatformResult>([this, id = std::string(tray_id), items]() -> PlatformResult {
        if (!tray_ || tray_->id() != id) return fail("no tray with the id " + id);
        return tray_->set_items(items);
    });
}

void GtkPlatform::release_tray() {
    (void)on_loop<PlatformResult>([this]() -> PlatformResult {
        tray_.reset();
        return {};
    });
}

bool GtkPlatform::tray_shown() {
    auto shown = on_loop<PlatformValue<bool>>([this]() -> PlatformValue<bool> { return tray_ && tray_->shown(); });
    // A loop that did not answer in time reads as no tray shown.
    return shown && *shown;
}

PlatformResult GtkPlatform::set_app_menu(const std::vector<MenuItem>& items, MenuHandler on_item) {
    return on_loop<PlatformResult>([this, items, on_item]() -> PlatformResult {
        app_menu_ = items;
        app_menu_handler_ = on_item;
        std::lock_guard lock(mutex_);
        // Until a window labelled "main" exists, the items and the handler are only stored.
        if (auto main = windows_.find("main"); main != windows_.end()) attach_app_menu(main->second.window);
        return {};
    });
}

PlatformResult GtkPlatform::register_key(const std::string& accelerator, HotKeyHandler handler) {
    X11HotKeys* keys = hotkeys();
    if (!keys) return fail(std::string("this desktop session has no X display for system-wide keys"));
    return keys->grab(accelerator, std::move(handler));
}

void GtkPlatform::unregister_all() {
    if (X11HotKeys* keys = hotkeys()) keys->ungrab_all();
}

void GtkPlatform::unregister_key(const std::string& accelerator) {
    if (X11HotKeys* keys = hotkeys()) keys->ungrab(accelerator);
}

bool GtkPlatform::registered(const std::string& accelerator) {
    X11HotKeys* keys = hotkeys();
    return keys && keys->held(accelerator);
}

// The grab layer, opened on first use (none without an X display).
X11HotKeys* GtkPlatform::hotkeys() {
    std::lock_guard lock(hotkeys_mutex_);
    // The flag, not the pointer, tells whether opening was tried: without an X display the pointer
    // stays null, and later calls must not try again.
    if (!hotkeys_opened_) {
        hotkeys_opened_ = true;
        // What the grab layer wants run goes through `post`, and so runs on the loop thread.
        hotkeys_ = X11HotKeys::open([this](std::function<void()> task) { post(std::move(task)); });
    }
    return hotkeys_.get();
}

// Each item's accelerator, while the window has the keyboard; loop
// thread only.
void GtkPlatform::attach_app_menu(GtkWidget* window) {
    if (app_accels_) {
        gtk_window_remove_accel_group(GTK_WINDOW(window), app_accels_);
        g_object_unref(app_accels_);
    }
    app_accels_ = gtk_accel_group_new();
    for (const MenuItem& item : app_menu_) {
        auto parsed = parse_accelerator(item.accelerator);
        // An item whose accelerator does not parse gets no shortcut; the others still do.
        if (!parsed) continue;
        const guint keyval = gdk_keyval_from_name(parsed->keysym.c_str());
        // The parsed modifiers become GDK's bits: kControl with kShift gives 4 | 1 = 5, and alt is
        // GDK's MOD1.
        unsigned mods = 0;
        if (parsed->modifiers & kShift) mods |= GDK_SHIFT_MASK;
        if (parsed->modifiers & kControl) mods |= GDK_CONTROL_MASK;
        if (parsed->modifiers & kAlt) mods |= GDK_MOD1_MASK;
        if (parsed->modifiers & kSuper) mods |= GDK_SUPER_MASK;
        // `label` carries the item's id here, not a window's label. The closure owns the context
        // and the group takes over the floating closure, so `drop_context` frees the context once
        // the group lets the closure go.
        auto* context = new MessageContext{this, item.id};
        GClosure* closure = g_cclosure_new(G_CALLBACK(&GtkPlatform::on_app_accel), context, &drop_context);
        gtk_accel_group_connect(app_accels_, keyval, static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE, closure);
    }
    gtk_window_add_accel_group(GTK_WINDOW(window), app_accels_);
}

gboolean GtkPlatform::on_app_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* context = static_cast<MessageContext*>(data);
    if (context->platform->app_menu_handler_) context->platform->app_menu_handler_(context->label);
    // TRUE marks the key press as handled, so it goes no further.
    return TRUE;
}

// Runs the chooser on the loop thread; the caller waits as long as the
// user takes (never on the loop thread itself, which would stall it).
std::optional<std::string> GtkPlatform::choose(GtkFileChooserAction action, const std::string& title,
                                               const std::string& filter_name,
                                               const std::vector<std::string>& extensions,
                                               const std::string& suggested_name) {
    if (on_loop_thread()) return std::nullopt;
    // Shared, because the posted std::function must be copyable and a promise is not.
    auto chosen = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = chosen->get_future();
    post([=] {
        const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                        save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filter_name.c_str());
        // Extensions come without their dot: "json" becomes the pattern "*.json".
        for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested_name.c_str());
        }
        std::optional<std::string> path;
        // gtk_dialog_run turns a nested main loop, so other posted tasks go on running while the
        // user chooses. Cancelling or closing the dialog leaves `path` empty.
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

}  // namespace quorvane::shell::gtk
