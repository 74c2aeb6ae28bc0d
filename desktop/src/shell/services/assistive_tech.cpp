/*
 * Asks the session bus for one accessibility property over a connection opened and closed within
 * the call. Each step that fails ends in false, so a caller cannot tell "no screen reader" from
 * "could not ask". The address, errors, replies and connection are all owned here and released
 * before returning.
 */
#include "shell/services/assistive_tech.hpp"

#include <gio/gio.h>

namespace quorvane::shell::assistive_tech {

bool assistive_tech_running() {
    return assistive_tech_running(std::chrono::milliseconds(500));
}

bool assistive_tech_running(std::chrono::milliseconds limit) {
    // A private connection: the shared one would be kept open for the
    // process and bound to whichever bus the first caller saw.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return false;
    }
    // The message-bus flag makes GLib send the opening Hello, without which a bus does not route
    // calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The no-auto-start flag keeps the question from launching the accessibility service; if it is
    // not running, the call fails and the answer stays false.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "ScreenReaderEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(limit.count()), nullptr, &error);
    bool enabled = false;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // Get wraps the property in a variant; a value of another type counts as not enabled.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            enabled = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    // Does nothing when the call succeeded, as the error is then still null.
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return enabled;
}

}  // namespace quorvane::shell::assistive_tech
