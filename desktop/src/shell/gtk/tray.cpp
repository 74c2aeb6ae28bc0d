/*
 * Shows a tray icon with a menu through the indicator library and reports the items chosen.
 * Tray::create() checks the picture, stores it as a PNG, makes the indicator, connects its signal
 * and gives it a menu before making it active. Item activations reach the caller's handler with
 * the item's id, and connection signals keep the registered flag current. If a tray host was
 * present at creation, a one-time timer checks that flag and registers the item itself when the
 * library hasn't. Timer, signal and menu callbacks hold plain pointers to Impl, so the destructor
 * detaches them before Impl goes.
 */
#include "shell/gtk/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "diag/log.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

namespace {

// Writes the icon once; a later start finds it in place.
PlatformValue<std::string> icon_folder(const TraySpec& spec) {
    // The folder is returned rather than the file because the indicator takes a search folder and
    // an icon name; the name is the id, which is why the file is called after it.
    const std::filesystem::path folder =
        std::filesystem::path(g_get_user_cache_dir()) / "quorvane" / "tray";
    const std::filesystem::path file = folder / (spec.id + ".png");
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return folder.string();
    std::filesystem::create_directories(folder, ec);
    // The error code decides, not the return value: create_directories() also answers false when
    // the folders are already there.
    if (ec) return fail(folder.string() + ": " + ec.message());
    // The pixbuf borrows the spec's bytes without copying them, so the spec must outlive the save
    // below. A row is four bytes a pixel: an icon 32 wide has rows of 128 bytes.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_size,
                                 spec.icon_size, spec.icon_size * 4, nullptr, nullptr);
    if (!pixbuf) return fail(std::string("the tray icon cannot be read"));
    GError* error = nullptr;
    // Written under another name and renamed when complete. A write cut short would otherwise
    // leave a broken file under the final name, which the test above would accept at each later
    // start.
    const std::string partial = file.string() + ".tmp";
    const bool saved = gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        // The message is optional: a failed save that set no error still gets a text.
        std::string text = error ? error->message : "the tray icon cannot be written";
        g_clear_error(&error);
        return fail(std::move(text));
    }
    std::filesystem::rename(partial, file, ec);
    if (ec) return fail(file.string() + ": " + ec.message());
    return folder.string();
}

// Asks the session bus whether anyone owns the tray host's name. The call blocks for up to 500 ms;
// no bus, an error or a timeout all count as no host.
bool tray_host_present() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    bool present = false;
    if (reply) {
        // g_variant_get() writes a gboolean, which is as wide as an int, so a bool can't stand
        // here.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        present = owned;
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return present;
}

// One is made for each menu item that isn't a separator, and the signal closure deletes it when
// the widget goes.
struct ItemContext {
    Tray::Impl* tray;
    std::string id;
};

// Where the indicator library exports an item: its id with every character
// but ASCII letters and digits made '_', under the library's own prefix.
std::string item_path(const std::string& id) {
    // An id of notes.tray-1 gives /org/ayatana/NotificationItem/notes_tray_1.
    std::string clean = id;
    for (char& c : clean)
        if (!g_ascii_isalnum(c)) c = '_';
    return "/org/ayatana/NotificationItem/" + clean;
}

// How long the indicator has to register itself before the tray does it.
constexpr guint kRegisterGraceSeconds = 3;

}  // namespace

// GLib and GTK callbacks keep this object's address, so it is held by pointer and must not move.
// Moving the owning pointer into the Tray leaves the address as it was.
struct Tray::Impl {
    std::string id;
    std::string activate_item;
    MenuHandler on_item;
    AppIndicator* indicator = nullptr;
    bool registered = false;
    // The pending timer's source id, or 0 when none is pending.
    guint register_check = 0;

    // Signalled for a lost connection as well as a new one, so the flag can fall back to false.
    static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
        static_cast<Impl*>(data)->registered = connected;
    }

    // The indicator library asks the session bus for its connection and
    // watches the tray host's name at once; when the host's name is answered
    // first (a loaded machine), the library never registers its item, though
    // the item is exported. Once the grace has passed with no registration
    // and a host present, the item is registered with the host directly.
    static gboolean check_registered(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Cleared because returning G_SOURCE_REMOVE ends the source; the destructor would
        // otherwise try to remove one that is gone.
        self->register_check = 0;
        if (!self->registered && tray_host_present()) self->register_directly();
        return G_SOURCE_REMOVE;
    }

    // Only the item's path is sent, so the host has to look for it on the connection the call came
    // from, which is the shared session connection. The answer is merely logged: registered isn't
    // set here, and shown() then goes by the host being present.
    void register_directly() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        diag::info("shell", "tray_registered_directly");
        g_dbus_connection_call(
            bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
            "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
            g_variant_new("(s)", item_path(id).c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                // The handler gets no data and touches no Impl, so an answer may arrive after the
                // tray is gone. Either the reply or the error is set, and whichever it is gets
                // released.
                GError* error = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply) g_variant_unref(reply);
                if (error) {
                    diag::info("shell", "tray_register_failed",
                               {{"error", diag::Value::error(error->message)}});
                    g_error_free(error);
                }
            },
            nullptr);
        g_object_unref(bus);
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* context = static_cast<ItemContext*>(data);
        // The handler is emptied first thing in the destructor, so an activation after that does
        // nothing.
        if (context->tray->on_item) context->tray->on_item(context->id);
    }

    // Makes a whole new menu on each call and hands it to the indicator in place of the earlier
    // one. With the old widgets go their closures and item contexts.
    GtkWidget* build_menu(const std::vector<MenuItem>& items) {
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* activate = nullptr;
        for (const MenuItem& item : items) {
            GtkWidget* widget = item.is_separator()
                                    ? gtk_separator_menu_item_new()
                                    : gtk_menu_item_new_with_label(item.text.c_str());
            if (!item.is_separator()) {
                g_signal_connect_data(
                    widget, "activate", G_CALLBACK(&Impl::on_activate),
                    new ItemContext{this, item.id},
                    [](gpointer data, GClosure*) { delete static_cast<ItemContext*>(data); },
                    GConnectFlags(0));
                if (item.id == activate_item) activate = widget;
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        // The target is a widget of the menu just made, so it has to be named again for each new
        // menu. If no item has the id, none is set.
        if (activate) app_indicator_set_secondary_activate_target(indicator, activate);
        return menu;
    }
};

// Nothing that calls back is started until the indicator exists, so the early failures only have
// to let impl go.
PlatformValue<std::unique_ptr<Tray>> Tray::create(const TraySpec& spec, MenuHandler on_item) {
    // The pixbuf reads icon_size rows without knowing how many bytes there are, so the count must
    // match exactly: size 32 needs 32 * 32 * 4 = 4096. The cast comes first so that the product is
    // worked out in size_t.
    if (spec.icon_size <= 0 ||
        spec.icon_rgba.size() != static_cast<std::size_t>(spec.icon_size) * spec.icon_size * 4)
        return fail(std::string("the tray icon is not a square RGBA image"));
    auto folder = icon_folder(spec);
    if (!folder) return fail(std::move(folder).error());
    auto impl = std::make_unique<Impl>();
    impl->id = spec.id;
    impl->activate_item = spec.activate_item;
    impl->on_item = std::move(on_item);
    impl->indicator =
        app_indicator_new_with_path(spec.id.c_str(), spec.id.c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
    if (!impl->indicator) return fail(std::string("the tray icon cannot be made"));
    g_signal_connect(impl->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(&Impl::on_connection_changed), impl.get());
    app_indicator_set_title(impl->indicator, spec.tooltip.c_str());
    // The menu comes before the active status, since the library shows no indicator that lacks
    // one.
    impl->build_menu(spec.items);
    app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
    // The indicator shows itself once a tray host appears; until then the
    // program runs without it. A host that appears later meets a connection
    // that is long made, so only a host present now needs the check.
    if (tray_host_present())
        impl->register_check =
            g_timeout_add_seconds(kRegisterGraceSeconds, &Impl::check_registered, impl.get());
    else
        diag::info("shell", "tray_not_shown");
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The handler, the timer and the signal go first, so nothing can call into Impl while it is taken
// apart. The passive status then hides the item before the indicator is released.
Tray::~Tray() {
    impl_->on_item = nullptr;
    if (impl_->register_check) g_source_remove(impl_->register_check);
    g_signal_handlers_disconnect_by_data(impl_->indicator, impl_.get());
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl_->indicator);
}

// The bus is asked only when the item isn't registered, and that call can hold the loop for up to
// 500 ms.
bool Tray::shown() const {
    return impl_->registered || tray_host_present();
}

const std::string& Tray::id() const noexcept {
    return impl_->id;
}

// Only the menu is replaced; the icon, the id and the registration stay as they are.
PlatformResult Tray::set_items(const std::vector<MenuItem>& items) {
    impl_->build_menu(items);
    return {};
}

}  // namespace quorvane::shell::gtk
