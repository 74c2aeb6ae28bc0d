/*
 * Posts, closes and queries desktop notices over a private session-bus connection, and brings
 * clicked actions and server changes back to the application. The methods that talk to the server
 * first go through connected(), which reuses the live connection or opens one, installs
 * filter_signals and reads who owns the notification name. The filter shares State with those
 * methods under State::mutex; where both locks are held, `connecting` is taken before `mutex`. The
 * owner's unique bus name ties the parts together: it decides which ActionInvoked signals count
 * and how long cached capabilities hold.
 */
#include "shell/services/desktop_notifications.hpp"

#include <gio/gio.h>

#include <mutex>
#include <string>

namespace quorvane::shell {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Quorvane";
// The launcher's entry as installed, "app.quorvane.desktop": the hint names
// it without its ".desktop", and its icon is the one installed beside it
// under the entry's own name, so the desktop groups and draws our notices
// as the application it lists.
constexpr const char* kDesktopEntry = "app.quorvane";
constexpr const char* kAppIcon = "app.quorvane.desktop";
// The sound theme's name for an alert that wants attention.
constexpr const char* kDefaultSound = "message-new-instant";

// Frees the GError a GLib call may leave behind. One instance serves one call, since GLib wants
// the error pointer null on entry.
struct GErrorText {
    GError* error = nullptr;
    ~GErrorText() {
        if (error) g_error_free(error);
    }
    std::string text() const { return error ? error->message : "unknown failure"; }
};

// A reply of the bus, or none with the error kept.
GVariant* call(GDBusConnection* connection, const char* service, const char* path,
               const char* interface, const char* method, GVariant* params, const char* reply_type,
               GErrorText& failure) {
    // Auto-start is off, so without a running server the call fails instead of launching one. A
    // reply of another type than `reply_type` also comes back as null with an error, so callers
    // can unpack a reply without checking its type. Floating `params` are consumed here.
    return g_dbus_connection_call_sync(connection, service, path, interface, method, params,
                                       G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       kNoticeCallLimitMs, nullptr, &failure.error);
}

GVariant* bus_call(GDBusConnection* connection, const char* method, GVariant* params,
                   const char* reply_type, GErrorText& failure) {
    return call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                method, params, reply_type, failure);
}

}  // namespace

struct DesktopNotifications::State {
    // Set in the constructor, before any filter can exist, which is why the filter reads it
    // without the lock.
    Post post;
    std::mutex connecting;  // one connection attempt at a time

    // Taken briefly, never across a bus call: the filter takes it on GDBus's
    // thread, which also reads the replies those calls wait for.
    std::mutex mutex;
    // Holds a reference of its own, given up in drop_connection(); callers of connected() receive
    // a further one.
    GDBusConnection* connection = nullptr;
    guint filter = 0;
    // The server's unique bus name, such as ":1.42", or empty while nobody owns the notification
    // name.
    std::string owner;
    // The owner that `caps` was read from; the cache counts only while this equals `owner`.
    std::string caps_owner;
    std::optional<std::vector<std::string>> caps;
    NoticeActionHandler action;
    std::function<void()> owner_changed;

    // An empty `name` means the server left, after which the filter ignores ActionInvoked. The
    // cached capabilities go as well, since the next server may offer others.
    void new_owner(std::string name) {
        std::function<void()> heard;
        {
            std::lock_guard lock(mutex);
            owner = std::move(name);
            caps.reset();
            caps_owner.clear();
            // Copied under the lock and called after its release: a handler that reached
            // on_owner_change() with this non-recursive mutex still held would deadlock.
            heard = owner_changed;
        }
        if (heard) heard();
    }

    // The caller holds `mutex`. State holds the connection and the filter's data holds a
    // shared_ptr to State, so removing the filter is what breaks that cycle.
    void drop_connection() {
        if (!connection) return;
        g_dbus_connection_remove_filter(connection, filter);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
        filter = 0;
    }
};

namespace {

using State = DesktopNotifications::State;

// Sees outgoing messages as well as incoming ones, and returns each unchanged so that replies
// still reach the calls waiting for them.
GDBusMessage* filter_signals(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                             gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
        return message;
    // The data is a shared_ptr on the heap rather than a bare State, so State lives as long as the
    // filter may run, even past its DesktopNotifications.
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    const char* sender = g_dbus_message_get_sender(message);
    GVariant* body = g_dbus_message_get_body(message);
    // GLib gives null for a header or body the message lacks, and a string_view must not be built
    // from null.
    if (!interface || !member || !sender || !body) return message;
    const std::string_view iface(interface), name(member);
    if (iface == "org.freedesktop.DBus" && name == "NameOwnerChanged" &&
        std::string_view(sender) == "org.freedesktop.DBus" &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
        const char *service = nullptr, *before = nullptr, *after = nullptr;
        // A server leaving reads (service, ":1.42", "") and empties `owner`; one arriving reads
        // (service, "", ":1.50") and sets it to ":1.50".
        g_variant_get(body, "(&s&s&s)", &service, &before, &after);
        if (std::string_view(service) == kService) state.new_owner(after);
    } else if (iface == kInterface && name == "ActionInvoked" &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* key = nullptr;
        g_variant_get(body, "(u&s)", &id, &key);
        NoticeActionHandler handler;
        {
            std::lock_guard lock(state.mutex);
            // Only the server we post to speaks for our notices.
            if (state.owner.empty() || state.owner != sender) return message;
            handler = state.action;
        }
        // `key` points into the message body, which may be gone when the posted closure runs, so
        // the closure carries its own copy of the text and of the handler.
        if (handler && state.post)
            state.post([handler, id, action = std::string(key)] { handler(id, action); });
    }
    return message;
}

void free_filter_data(gpointer data) {
    delete static_cast<std::shared_ptr<State>*>(data);
}

// The live connection, with a reference for the caller; none without a bus.
GDBusConnection* connected(const std::shared_ptr<State>& state) {
    // Held for the whole attempt: a second thread that also needs a connection waits here, then
    // finds the first one's in the check below.
    std::lock_guard connecting(state->connecting);
    {
        std::lock_guard lock(state->mutex);
        // The reference is taken under the lock, so another thread dropping the connection cannot
        // free it before the caller is done.
        if (state->connection && !g_dbus_connection_is_closed(state->connection))
            return G_DBUS_CONNECTION(g_object_ref(state->connection));
    }
    {
        std::lock_guard lock(state->mutex);
        // A connection that was closed by the bus still has its filter and our reference; both go
        // before a new one takes its place.
        state->drop_connection();
    }
    GErrorText failure;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure.error);
    if (!address) return nullptr;
    // Not GLib's shared connection, because drop_connection() closes this one. The message-bus
    // flag has GDBus register with the bus and obtain a unique name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure.error);
    g_free(address);
    if (!connection) return nullptr;
    // With this off, losing the bus leaves the process running, and the next call through
    // connected() opens a new connection.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Installed before the match rules are added, so the first signal they let through is already
    // heard.
    const guint filter = g_dbus_connection_add_filter(
        connection, filter_signals, new std::shared_ptr<State>(state), free_filter_data);
    // The owner watch is in place before the owner is read, so no change
    // falls between the two.
    const std::string rules[] = {
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                    "member='NameOwnerChanged',arg0='") +
            kService + "'",
        std::string("type='signal',interface='") + kInterface + "',member='ActionInvoked'",
    };
    // A rule the bus refuses is passed over: notices can still be posted, only that rule's signals
    // stay away.
    for (const auto& rule : rules) {
        GErrorText ignored;
        if (GVariant* done =
                bus_call(connection, "AddMatch", g_variant_new("(s)", rule.c_str()), "()", ignored))
            g_variant_unref(done);
    }
    std::string owner;
    {
        GErrorText none;  // no owner: no server yet
        if (GVariant* found =
                bus_call(connection, "GetNameOwner", g_variant_new("(s)", kService), "(s)", none)) {
            const char* name = nullptr;
            g_variant_get(found, "(&s)", &name);
            owner = name;
            g_variant_unref(found);
        }
    }
    {
        // Connection, filter id and owner change in one locked step, so other threads never see a
        // mix of old and new. Capabilities read over the former connection are forgotten.
        std::lock_guard lock(state->mutex);
        state->connection = connection;
        state->filter = filter;
        state->owner = owner;
        state->caps.reset();
    }
    // State keeps the original reference; the caller must release the one added here.
    return G_DBUS_CONNECTION(g_object_ref(connection));
}

}  // namespace

DesktopNotifications::DesktopNotifications(Post post) : state_(std::make_shared<State>()) {
    state_->post = std::move(post);
}

DesktopNotifications::~DesktopNotifications() {
    std::lock_guard connecting(state_->connecting);
    std::lock_guard lock(state_->mutex);
    state_->drop_connection();
}

// Blocks until the server answers or the call limit passes. The id returned with Posted is the one
// close() takes and the action handler is given.
NoticeAnswer DesktopNotifications::notify(const Notice& notice) {
    GDBusConnection* connection = connected(state_);
    if (!connection) return {NoticeAnswer::Kind::Failed, 0, "no session bus"};
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (notice.with_actions) {
        // Actions go as pairs of key and label. "default" is the key servers report when the
        // notice itself is clicked, and it arrives through filter_signals.
        g_variant_builder_add(&actions, "s", "default");
        g_variant_builder_add(&actions, "s", "Open");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kDesktopEntry));
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kDefaultSound));
    // The body goes as bytes the bus accepts: text that is not UTF-8 is
    // mended rather than refused.
    gchar* body = g_utf8_make_valid(notice.body.c_str(), static_cast<gssize>(notice.body.size()));
    gchar* summary =
        g_utf8_make_valid(notice.summary.c_str(), static_cast<gssize>(notice.summary.size()));
    // The 0 asks for a new notice instead of replacing one, and -1 leaves the expiry to the
    // server. g_variant_new copies the strings and consumes both builders, so the buffers can be
    // freed at once.
    GVariant* params =
        g_variant_new("(susssasa{sv}i)", kAppName, 0u, kAppIcon, summary, body, &actions, &hints, -1);
    g_free(body);
    g_free(summary);
    GErrorText failure;
    GVariant* reply =
        call(connection, kService, kPath, kInterface, "Notify", params, "(u)", failure);
    g_object_unref(connection);
    if (!reply) {
        // Kept apart from Failed because the server may still show the notice after the wait has
        // ended, without its id being known here.
        if (g_error_matches(failure.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return {NoticeAnswer::Kind::TimedOut, 0, {}};
        return {NoticeAnswer::Kind::Failed, 0, failure.text()};
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return {NoticeAnswer::Kind::Posted, id, {}};
}

void DesktopNotifications::close(std::span<const std::uint32_t> ids) {
    if (ids.empty()) return;
    GDBusConnection* connection = connected(state_);
    if (!connection) return;
    // The ids go one by one, each waiting for its reply. With five ids and a silent server, the
    // break below ends the loop after about 2 s instead of 10.
    for (const std::uint32_t id : ids) {
        GErrorText failure;
        GVariant* reply = call(connection, kService, kPath, kInterface, "CloseNotification",
                               g_variant_new("(u)", id), "()", failure);
        if (reply) {
            g_variant_unref(reply);
            continue;
        }
        // The server answers an id it has already let go with an error of
        // its own; a timeout or a lost bus means nobody is answering.
        if (!failure.error || !g_dbus_error_is_remote_error(failure.error)) break;
    }
    g_object_unref(connection);
}

// No value means nobody answered; an empty list means a server that answered and offers nothing
// extra.
std::optional<std::vector<std::string>> DesktopNotifications::capabilities() {
    GDBusConnection* connection = connected(state_);
    if (!connection) return std::nullopt;
    std::string owner;
    {
        std::lock_guard lock(state_->mutex);
        // Noted before the call, to be compared after it. If ":1.42" is noted here and ":1.50"
        // owns the name once the reply is in, the list is returned but not cached.
        owner = state_->owner;
        if (!owner.empty() && state_->caps && state_->caps_owner == owner) {
            g_object_unref(connection);
            return state_->caps;
        }
    }
    GErrorText failure;
    GVariant* reply =
        call(connection, kService, kPath, kInterface, "GetCapabilities", nullptr, "(as)", failure);
    g_object_unref(connection);
    if (!reply) return std::nullopt;
    std::vector<std::string> caps;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const char* cap = nullptr;
    while (g_variant_iter_next(iter, "&s", &cap)) caps.emplace_back(cap);
    // The iterator was allocated by g_variant_get and the "&s" strings belong to `reply`, so both
    // are released only after the texts are copied.
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    std::lock_guard lock(state_->mutex);
    // Kept only while the server that answered still owns the name.
    if (!owner.empty() && state_->owner == owner) {
        state_->caps = caps;
        state_->caps_owner = owner;
    }
    return caps;
}

// The reply's content is dropped. The round trip is what counts, since a hung server can still own
// the name.
bool DesktopNotifications::server_answers() {
    GDBusConnection* connection = connected(state_);
    if (!connection) return false;
    GErrorText failure;
    GVariant* reply = call(connection, kService, kPath, kInterface, "GetServerInformation", nullptr,
                           "(ssss)", failure);
    g_object_unref(connection);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// A new handler replaces the previous one. It is stored before connecting and stays if that fails,
// so the filter of a later connection finds it.
void DesktopNotifications::on_action(NoticeActionHandler handler) {
    {
        std::lock_guard lock(state_->mutex);
        state_->action = std::move(handler);
    }
    // Connecting puts the signal watch in place, so clicks are heard before
    // the first post.
    if (GDBusConnection* connection = connected(state_)) g_object_unref(connection);
}

// Does not connect by itself: changes are heard once another method has opened the connection. The
// handler must not wait for a call on this connection, because it runs on the thread that would
// read the reply.
void DesktopNotifications::on_owner_change(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->owner_changed = std::move(handler);
}

}  // namespace quorvane::shell
