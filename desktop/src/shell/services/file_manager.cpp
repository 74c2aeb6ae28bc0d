/*
 * Turns the path into a file URI, opens a private session-bus connection and calls ShowItems,
 * stopping at the first step that fails with a text for the caller. Owning pointers release what
 * was acquired on each early return.
 */
#include "shell/services/file_manager.hpp"

#include <gio/gio.h>

#include <memory>

namespace quorvane::shell {

namespace {

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectFree {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};

// Prefers GLib's message and copies it, so the text outlives the GError.
std::string reason(GError* error, const char* fallback) {
    return error != nullptr && error->message != nullptr ? error->message : fallback;
}

}  // namespace

quorvane_support::Result<void, std::string> show_in_file_manager(
    const std::filesystem::path& target, std::chrono::milliseconds patience) {
    // GLib wants the error pointer null on entry, so `raw` is cleared before each call and what it
    // received is handed to `error` right after.
    GError* raw = nullptr;
    std::unique_ptr<gchar, GFree> uri(g_filename_to_uri(target.c_str(), nullptr, &raw));
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!uri) return quorvane_support::fail(reason(error.get(), "not an absolute path"));

    raw = nullptr;
    // A private connection: the shared one would outlive this call and tie
    // the process to whichever bus was current at its first use.
    std::unique_ptr<gchar, GFree> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    error.reset(raw);
    if (!address) return quorvane_support::fail(reason(error.get(), "no session bus"));
    raw = nullptr;
    std::unique_ptr<GDBusConnection, GObjectFree> bus(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    error.reset(raw);
    if (!bus) return quorvane_support::fail(reason(error.get(), "no session bus"));

    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.get());
    raw = nullptr;
    // The flags let the bus start a file manager that is not running, and that start counts
    // against `patience`. With no reply type demanded, any answer other than an error is a
    // success. The time spent connecting above is not covered by `patience`.
    GVariant* answer = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(patience.count()), nullptr, &raw);
    error.reset(raw);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (answer == nullptr)
        return quorvane_support::fail(reason(error.get(), "the file manager did not answer"));
    g_variant_unref(answer);
    return {};
}

}  // namespace quorvane::shell
