/*
 * Has polkit authorize an action for this process, which may prompt the person, and reduces the
 * outcome to one OwnerAnswer. confirm_owner() blocks its thread: it identifies the process, opens
 * a system-bus connection and a private main context, then lets ask() send the request and run
 * that context until a reply, a raised flag or the deadline. If the custom message is refused,
 * ask() runs once more without it under the same deadline.
 */
#include "shell/services/polkit_owner_check.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>

namespace quorvane::shell {

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
// Allows the authority to prompt the person; without it, it would answer from its rules alone.
constexpr guint32 kAllowUserInteraction = 1;
// Limits the CancelCheckAuthorization call, so a withdrawal can hold up the caller for up to five
// seconds.
constexpr gint kWithdrawLimitMs = 5'000;
// The longest single wait between two looks at the cancel flag.
constexpr std::chrono::milliseconds kStep{100};

// The process start time in clock ticks since boot, field 22 of
// /proc/self/stat (after the command name, which may hold anything but
// ends at the last ')').
std::optional<std::uint64_t> start_time() {
    std::ifstream file("/proc/self/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    // Searching from the end copes with brackets inside the name: "4321 (my (odd) app) S 1" is cut
    // just before " S 1". An unreadable file gives empty text and ends here too.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The text after ')' begins with field 3.
    for (int number = 3; number <= 22; ++number)
        if (!(fields >> field)) return std::nullopt;
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(field, &used);
        // stoull stops at the first character that does not fit: "12x" yields 12 with `used` at 2
        // of 3 and is refused. Text without digits or a number too large throws instead.
        if (used != field.size()) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

// Unique per request, since CancelCheckAuthorization finds the request by this text. In process
// 4321 the first is "quorvane-owner-4321-1", and a repeated ask gets "-2".
std::string cancellation_id() {
    static std::atomic<std::uint64_t> next{0};
    return "quorvane-owner-" + std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1) + 1);
}

// Filled in by on_reply while ask() iterates the context on its own thread, so it needs no lock.
// It lives on the stack of ask(), which must not return before `done` is set.
struct Reply {
    bool done = false;
    GVariant* value = nullptr;
    GError* error = nullptr;
};

// Runs for a cancelled call as well, with `error` set and `value` null, which is what lets ask()
// wait for `done` after cancelling.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reply = static_cast<Reply*>(data);
    reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &reply->error);
    reply->done = true;
}

gboolean wake(gpointer) { return G_SOURCE_REMOVE; }

// Runs one pass of `context`, waiting at most `limit` for something to do.
void step(GMainContext* context, std::chrono::milliseconds limit) {
    // The iteration below blocks until some source is ready; the timer makes sure one is. A limit
    // of zero or less is raised to 1 ms.
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(limit.count(), 1)));
    g_source_set_callback(timer, wake, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    // Needed when a reply ended the wait first, or the unused timer would stay in the context and
    // fire in a later pass.
    g_source_destroy(timer);
    g_source_unref(timer);
}

GDBusConnection* system_bus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr) return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

GVariant* check_parameters(std::uint64_t started, const std::string& action, const std::string* reason,
                           const std::string& cancel_id) {
    GVariantBuilder subject;
    g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
    // A pid can be reused after a process ends; together with the start time it names this process
    // only.
    g_variant_builder_add(&subject, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(::getpid())));
    g_variant_builder_add(&subject, "{sv}", "start-time", g_variant_new_uint64(started));
    g_variant_builder_add(&subject, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(::getuid())));
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
    // Replaces the prompt's text. With a null `reason` the details stay empty and the action's
    // registered message is shown.
    if (reason != nullptr) g_variant_builder_add(&details, "{ss}", "polkit.message", reason->c_str());
    return g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &subject, action.c_str(), &details,
                         kAllowUserInteraction, cancel_id.c_str());
}

// Empty when there is no error or when it arose locally, such as a lost connection;
// owner_answer_of_error then gives Unavailable.
std::string error_name(const Reply& reply) {
    if (reply.error == nullptr) return {};
    gchar* remote = g_dbus_error_get_remote_error(reply.error);
    std::string name = remote != nullptr ? remote : "";
    g_free(remote);
    return name;
}

// A finished call has either a value or an error, so a null value is judged by the error's name
// alone.
OwnerAnswer answer_of(const Reply& reply) {
    if (reply.value == nullptr) return owner_answer_of_error(error_name(reply));
    gboolean authorized = FALSE;
    gboolean challenge = FALSE;
    GVariantIter* pairs = nullptr;
    g_variant_get(reply.value, "((bba{ss}))", &authorized, &challenge, &pairs);
    std::map<std::string, std::string> details;
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_next(pairs, "{&s&s}", &key, &value)) details.emplace(key, value);
    // Allocated by g_variant_get. The "&s" strings belong to `reply.value`, which ask() releases
    // later; the map holds copies.
    g_variant_iter_free(pairs);
    return owner_answer(authorized != FALSE, challenge != FALSE, details);
}

}  // namespace

OwnerAnswer owner_answer(bool authorized, bool challenge, const std::map<std::string, std::string>& details) {
    if (authorized) return OwnerAnswer::Confirmed;
    // Checked before `challenge`, so (false, true, {"polkit.dismissed": ...}) is Cancelled and not
    // Unavailable. With neither mark, as in (false, false, {}), the answer is Failed.
    if (details.count("polkit.dismissed") != 0) return OwnerAnswer::Cancelled;
    // Asked with the interaction flag, a challenge left standing means there
    // was no agent to put it to the person.
    if (challenge) return OwnerAnswer::Unavailable;
    return OwnerAnswer::Failed;
}

OwnerAnswer owner_answer_of_error(const std::string& error_name) {
    if (error_name == "org.freedesktop.PolicyKit1.Error.Cancelled") return OwnerAnswer::Cancelled;
    // No authority on the bus, our action not registered, no right to ask.
    return OwnerAnswer::Unavailable;
}

namespace {

struct Asked {
    OwnerAnswer answer = OwnerAnswer::Unavailable;
    // The authority refused the prompt's detail (it takes details only
    // from privileged callers).
    bool detail_refused = false;
};

// One CheckAuthorization, its reply read on `context` in steps, withdrawn
// when the flag rises or the deadline passes.
Asked ask(GDBusConnection* bus, GMainContext* context, std::uint64_t started, const std::string& action,
          const std::string* reason, const std::atomic<bool>& cancel,
          std::chrono::steady_clock::time_point deadline) {
    GCancellable* cancellable = g_cancellable_new();
    const std::string cancel_id = cancellation_id();
    Reply reply;
    // G_MAXINT means no timeout in GDBus: a person may take long over a prompt, so the loop below
    // keeps the deadline instead. The callback arrives on the thread-default context, which must
    // be `context`.
    g_dbus_connection_call(bus, kAuthority, kAuthorityPath, kAuthorityInterface, "CheckAuthorization",
                           check_parameters(started, action, reason, cancel_id), G_VARIANT_TYPE("((bba{ss}))"),
                           G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable, on_reply, &reply);
    bool withdrawn = false;
    while (!reply.done) {
        const auto now = std::chrono::steady_clock::now();
        if (cancel.load() || now >= deadline) {
            withdrawn = true;
            break;
        }
        // Rounded up so that a remainder below a millisecond does not become zero: 30.4 ms left
        // waits 31 ms, 250 ms left waits one step of 100 ms.
        step(context, std::min(kStep, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    }
    if (withdrawn) {
        // The authority takes its prompt down; the pending call then ends
        // here, and its callback runs before `reply` goes away.
        GVariant* done = g_dbus_connection_call_sync(bus, kAuthority, kAuthorityPath, kAuthorityInterface,
                                                     "CancelCheckAuthorization",
                                                     g_variant_new("(s)", cancel_id.c_str()), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, kWithdrawLimitMs, nullptr, nullptr);
        if (done != nullptr) g_variant_unref(done);
        // Makes the pending call finish even if the authority never replies, so the loop after it
        // ends.
        g_cancellable_cancel(cancellable);
        while (!reply.done) g_main_context_iteration(context, TRUE);
    }
    Asked asked;
    // Looks at `withdrawn` before the reply, so an authorization that arrives during the
    // withdrawal is still answered as Cancelled.
    if (withdrawn)
        asked.answer = OwnerAnswer::Cancelled;
    else {
        asked.answer = answer_of(reply);
        // Set only when a reason was sent, so an ask() without one never reports a refused detail.
        asked.detail_refused = reason != nullptr && reply.value == nullptr &&
                               error_name(reply) == "org.freedesktop.PolicyKit1.Error.NotAuthorized";
    }
    if (reply.value != nullptr) g_variant_unref(reply.value);
    if (reply.error != nullptr) g_error_free(reply.error);
    g_object_unref(cancellable);
    return asked;
}

}  // namespace

OwnerAnswer PolkitOwnerCheck::confirm_owner(const std::string& reason, const std::atomic<bool>& cancel) {
    // A flag already raised ends it before any prompt can appear.
    if (cancel.load()) return OwnerAnswer::Cancelled;
    const auto started = start_time();
    if (!started) return OwnerAnswer::Unavailable;
    GDBusConnection* bus = system_bus();
    if (bus == nullptr) return OwnerAnswer::Unavailable;

    GMainContext* context = g_main_context_new();
    // Replies are delivered to this context, which only the steps in ask() run, so the caller's
    // other sources are not dispatched in the meantime. The push must be paired with the pop below
    // on the same thread.
    g_main_context_push_thread_default(context);
    // Taken once for both asks, so the second gets only the time the first left over.
    const auto deadline = std::chrono::steady_clock::now() + deadline_;
    Asked asked = ask(bus, context, *started, action_, &reason, cancel, deadline);
    // No prompt was shown: ask again with the action's own message.
    if (asked.detail_refused) asked = ask(bus, context, *started, action_, nullptr, cancel, deadline);

    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    // Runs what the closed connection left queued on the context before the context is popped and
    // released.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return asked.answer;
}

}  // namespace quorvane::shell
