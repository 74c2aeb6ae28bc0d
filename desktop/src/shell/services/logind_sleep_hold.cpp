/*
 * Asks logind for an inhibitor and wraps the descriptor it answers in an object whose destruction
 * ends the hold. Each failure on the way becomes a text result.
 */
#include "shell/services/logind_sleep_hold.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace quorvane::shell {

namespace {

constexpr const char* kInhibitorService = "org.freedesktop.login1";
constexpr const char* kInhibitorPath = "/org/freedesktop/login1";
constexpr const char* kInhibitorInterface = "org.freedesktop.login1.Manager";

class LogindInhibitorHold final : public SleepHold {
public:
    // Takes over `fd`, which must be an open descriptor.
    explicit LogindInhibitorHold(int fd) : fd_(fd) {}
    ~LogindInhibitorHold() override { ::close(fd_); }
    // Two copies would close the same number twice, and the second close could hit a descriptor
    // opened since by other code.
    LogindInhibitorHold(const LogindInhibitorHold&) = delete;
    LogindInhibitorHold& operator=(const LogindInhibitorHold&) = delete;

private:
    int fd_;
};

// Takes over `error` and frees it, so callers must not touch it afterwards; they return at once.
std::string inhibit_failure_text(GError* error, const char* otherwise) {
    std::string text = error && error->message ? error->message : otherwise;
    if (error) g_error_free(error);
    return text;
}

}  // namespace

quorvane_support::Result<std::unique_ptr<SleepHold>, std::string> logind_sleep_hold(const std::string& who,
                                                                                  const std::string& why,
                                                                                  std::chrono::milliseconds limit) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address == nullptr) return quorvane_support::fail(inhibit_failure_text(error, "no system bus"));
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) return quorvane_support::fail(inhibit_failure_text(error, "the system bus cannot be reached"));

    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kInhibitorService, kInhibitorPath, kInhibitorInterface, "Inhibit",
        g_variant_new("(ssss)", "idle:sleep", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(limit.count()), nullptr, &fds, nullptr, &error);
    // The inhibitor hangs on the descriptor, not on this connection, so the connection can go
    // already.
    g_object_unref(bus);
    if (reply == nullptr) return quorvane_support::fail(inhibit_failure_text(error, "logind did not answer"));

    gint32 handle = -1;
    g_variant_get(reply, "(h)", &handle);
    g_variant_unref(reply);
    int fd = -1;
    if (fds != nullptr) {
        // `handle` is an index into the list, not a descriptor: 0 picks the first entry, which may
        // come out as 17.
        fd = g_unix_fd_list_get(fds, handle, &error);  // a duplicate, ours to close
        // Closes the list's own copy. If that stayed open, the inhibitor would outlast the hold,
        // since it ends with the last copy.
        g_object_unref(fds);
    }
    // Without a list `error` is still null and the fixed text is used; a failed duplication brings
    // GLib's.
    if (fd < 0) return quorvane_support::fail(inhibit_failure_text(error, "logind answered no descriptor"));
    return std::unique_ptr<SleepHold>(std::make_unique<LogindInhibitorHold>(fd));
}

}  // namespace quorvane::shell
