/*
 * Turns signals from logind and the screen saver into SessionChange values for the watching
 * handlers. The first watch() starts a thread in run(), which connects to both buses, subscribes,
 * reports ready and then stays in a GMainLoop. There on_signal decodes each signal and
 * State::heard calls the handlers, so handlers run on that thread. The context and loop are
 * created in the constructor and released in the destructor once the thread is joined, so they
 * outlast every use the thread makes of them.
 */
#include "shell/services/desktop_session_events.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "panics/panics.hpp"

namespace quorvane::shell {

namespace {

// Limits the GetSession call alone, while kReadyLimit limits how long the first watch() waits for
// the whole setup.
constexpr int kCallLimitMs = 2000;
constexpr auto kReadyLimit = std::chrono::seconds(5);

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

// Null when the bus has no address or cannot be reached. The connection is private, so run() may
// close it without disturbing other users of the bus in this process.
GDBusConnection* connect_to(GBusType bus) {
    gchar* address = g_dbus_address_get_for_bus_sync(bus, nullptr, nullptr);
    if (!address) return nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

// The object path of the login session this process runs in: the one the
// environment names, else the one logind finds for the caller; empty when
// logind knows none.
std::string our_session(GDBusConnection* system) {
    const char* named = std::getenv("XDG_SESSION_ID");
    // With XDG_SESSION_ID at "3" logind is asked for "3"; with it unset or empty, for "auto". A
    // named session that logind does not know gives an empty path, without a second try for
    // "auto".
    const std::string id = named && *named ? named : "auto";
    GVariant* reply = g_dbus_connection_call_sync(
        system, kLogind, kLogindPath, kManager, "GetSession", g_variant_new("(s)", id.c_str()),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallLimitMs, nullptr, nullptr);
    if (!reply) return {};
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // `path` points into `reply`, so it is copied before the reply is released.
    std::string out = path;
    g_variant_unref(reply);
    return out;
}

}  // namespace

struct DesktopSessionEvents::State {
    std::mutex mutex;
    // Grows in watch() on the caller's thread and is read in heard() on the session thread, hence
    // the mutex.
    std::vector<SessionHandler> handlers;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;

    // Works on a copy with the lock released, so a slow handler does not hold up watch(). A
    // handler added meanwhile hears the next change, not this one.
    void heard(SessionChange change) {
        std::vector<SessionHandler> calls;
        {
            std::lock_guard lock(mutex);
            calls = handlers;
        }
        for (const SessionHandler& call : calls)
            if (call) call(change);
    }
};

namespace {

using SessionState = DesktopSessionEvents::State;

// Serves all the subscriptions made in run(), so interface and member tell them apart. Where a
// body is unpacked its type is checked first, because g_variant_get needs a format that fits; a
// signal that matches no branch is ignored.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
               const gchar* member, GVariant* body, gpointer data) {
    auto& state = *static_cast<SessionState*>(data);
    const std::string_view iface(interface), name(member);
    if (iface == kManager && name == "PrepareForSleep" &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(b)"))) {
        gboolean sleeping = FALSE;
        g_variant_get(body, "(b)", &sleeping);
        // logind sends true just before the machine sleeps and false after it wakes.
        state.heard(sleeping ? SessionChange::Sleeping : SessionChange::Woke);
    } else if (iface == kSession && name == "Lock") {
        state.heard(SessionChange::Locked);
    } else if (iface == kSession && name == "Unlock") {
        state.heard(SessionChange::Unlocked);
    } else if (iface == "org.freedesktop.DBus.Properties" && name == "PropertiesChanged" &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)"))) {
        const char* changed_iface = nullptr;
        GVariant* changed = nullptr;
        // The "@" form gives a reference to the dictionary, released below; the list of
        // invalidated names is skipped with the null.
        g_variant_get(body, "(&s@a{sv}@as)", &changed_iface, &changed, nullptr);
        gboolean active = FALSE;
        // Only a change that carries "Active" is passed on: {"Active": false} gives Inactive,
        // {"LockedHint": true} gives nothing. Without `told` the second would pass for Inactive,
        // since `active` starts as FALSE.
        const bool told = std::string_view(changed_iface) == kSession &&
                          g_variant_lookup(changed, "Active", "b", &active);
        g_variant_unref(changed);
        if (told) state.heard(active ? SessionChange::Active : SessionChange::Inactive);
    } else if (iface == kScreenSaver && name == "ActiveChanged" &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(b)"))) {
        gboolean on = FALSE;
        g_variant_get(body, "(b)", &on);
        state.heard(on ? SessionChange::ScreenSaverOn : SessionChange::ScreenSaverOff);
    }
}

// A subscription id has meaning only on the connection that issued it, so the two stay together.
// The pointer is borrowed; run() holds the reference.
struct Watch {
    GDBusConnection* connection;
    guint id;
};

// A null `path` or `arg0` matches any. `state` travels as a bare pointer, so the subscription has
// to end before run() gives up its shared_ptr.
Watch subscribe(GDBusConnection* connection, const char* sender, const char* interface,
                const char* member, const char* path, const char* arg0, SessionState& state) {
    return {connection, g_dbus_connection_signal_subscribe(connection, sender, interface, member,
                                                           path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           on_signal, &state, nullptr)};
}

// Runs on the thread: the watches go in place in this thread's own
// context, `ready` is told, and the loop runs until it is quit.
void run(std::shared_ptr<SessionState> state, std::promise<void> ready) {
    panics::set_thread_name("session-events");
    // Must come before the first subscription: GDBus delivers signals to the context that is the
    // thread's default when subscribing, and otherwise that would be the global one, which this
    // thread does not run.
    g_main_context_push_thread_default(state->context);
    std::vector<Watch> watches;
    GDBusConnection* system = connect_to(G_BUS_TYPE_SYSTEM);
    // Either bus may be missing; the watches on the other are still placed.
    if (system) {
        watches.push_back(
            subscribe(system, kLogind, kManager, "PrepareForSleep", kLogindPath, nullptr, *state));
        // Without a session path only sleep is watched on this bus. Subscribing with a null path
        // instead would bring in the locks of other sessions.
        if (const std::string session = our_session(system); !session.empty()) {
            const char* path = session.c_str();
            watches.push_back(subscribe(system, kLogind, kSession, "Lock", path, nullptr, *state));
            watches.push_back(
                subscribe(system, kLogind, kSession, "Unlock", path, nullptr, *state));
            // The first argument of PropertiesChanged names the changed interface, so `arg0` keeps
            // out changes to the object's other interfaces.
            watches.push_back(subscribe(system, kLogind, "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged", path, kSession, *state));
        }
    }
    GDBusConnection* session = connect_to(G_BUS_TYPE_SESSION);
    if (session)
        watches.push_back(subscribe(session, kScreenSaver, kScreenSaver, "ActiveChanged", nullptr,
                                    nullptr, *state));
    // The subscriptions' match rules reach the buses before anyone is told
    // they are in place.
    for (GDBusConnection* c : {system, session})
        if (c) g_dbus_connection_flush_sync(c, nullptr, nullptr);
    // Told even when neither bus was reached, so that watch() does not sit out its full limit.
    ready.set_value();
    g_main_loop_run(state->loop);
    // Reached once the destructor has quit the loop. Unsubscribing needs the connections, so it
    // precedes the close and unref.
    for (const Watch& w : watches) g_dbus_connection_signal_unsubscribe(w.connection, w.id);
    for (GDBusConnection* c : {system, session}) {
        if (!c) continue;
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
    // Callbacks already queued are dropped with the context's sources.
    while (g_main_context_iteration(state->context, FALSE)) {
    }
    g_main_context_pop_thread_default(state->context);
}

}  // namespace

// Both exist before any thread does, so the destructor can release them even if watch() was never
// called.
DesktopSessionEvents::DesktopSessionEvents() : state_(std::make_shared<SessionState>()) {
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
}

// Must not run on the session thread, for instance from inside a handler, because join() would
// then wait for its own thread.
DesktopSessionEvents::~DesktopSessionEvents() {
    if (thread_.joinable()) {
        // Quit from inside the loop: a quit sent before the loop runs would
        // be lost.
        g_main_context_invoke(
            state_->context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            state_->loop);
        thread_.join();
    }
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

// The handler is stored before the thread starts, so the first signal already finds it. Later
// calls only add to the list and return at once.
void DesktopSessionEvents::watch(SessionHandler handler) {
    {
        std::lock_guard lock(state_->mutex);
        state_->handlers.push_back(std::move(handler));
    }
    if (thread_.joinable()) return;
    std::promise<void> ready;
    auto placed = ready.get_future();
    // The wait that follows is a limit, not a condition: after five seconds watch() returns and
    // the thread goes on placing its watches.
    thread_ = std::thread(run, state_, std::move(ready));
    (void)placed.wait_for(kReadyLimit);
}

}  // namespace quorvane::shell
