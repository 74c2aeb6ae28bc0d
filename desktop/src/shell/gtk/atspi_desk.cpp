/*
 * Answers questions about the focused application from two sources: X11 names the focused window,
 * its process and its class, and D-Bus calls over the accessibility bus find and edit the element
 * inside it. X queries open a display of their own each time and need no lock. D-Bus work shares
 * two lazily opened connections under one mutex: the session bus gives the address of the
 * accessibility bus, and the rest of the element traffic goes over the latter. A process id ties
 * the two sides together, since it is matched against the owner of each accessible application's
 * bus name. Failures travel as empty replies and end as absent values or a refusal.
 */
#include "shell/gtk/atspi_desk.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "shell/gtk/x11_quiet_errors.hpp"
#include "shell/uri_launcher.hpp"

namespace quorvane::shell::gtk {

namespace {

using quorvane_support::fail;

// The timeout handed to each D-Bus call, in milliseconds. The focus search also derives its
// overall budget from it, so changing it changes both.
constexpr int kCallLimitMs = 500;
// Elements visited at most while looking for the focus in one application.
constexpr int kMostVisited = 4000;

// An accessible is addressed by the bus name of its application plus an object path. No remote
// reference is held, so the element may be gone by the time it is used; calls on it then fail like
// any other.
struct AtspiElement final : Element {
    AtspiElement(std::string b, std::string p) : bus(std::move(b)), path(std::move(p)) {}
    std::string bus;
    std::string path;
};

// Owns a GVariant reply.
struct Reply {
    // One reference, given up in the destructor. Copying is deleted because two owners would
    // release it twice, and a move clears the source for the same reason.
    GVariant* value = nullptr;
    // Tells an application that did not answer in time from one that answered with an error; in
    // both cases value is null.
    bool timed_out = false;
    explicit operator bool() const { return value != nullptr; }
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    Reply(Reply&& other) noexcept : value(other.value), timed_out(other.timed_out) { other.value = nullptr; }
    ~Reply() {
        if (value) g_variant_unref(value);
    }
};

// The single way out to D-Bus: it blocks for at most kCallLimitMs and turns every error into an
// empty Reply. A reply whose type differs from reply_type also counts as an error, so callers can
// unpack a non-empty one with that format unchecked. A null reply_type accepts whatever comes
// back.
Reply call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* iface,
           const char* method, GVariant* args, const char* reply_type, GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE) {
    Reply reply;
    if (!bus) {
        // A new GVariant is floating and the call below would have consumed it. Without a bus
        // nobody does, so it is sunk and released here to avoid a leak.
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return reply;
    }
    GError* error = nullptr;
    reply.value = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), iface, method, args,
                                              reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, flags,
                                              kCallLimitMs, nullptr, &error);
    if (error) {
        reply.timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        g_error_free(error);
    }
    return reply;
}

// A property's value, unboxed; null when absent.
Reply property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* iface,
               const char* prop) {
    // Get wraps its answer in a variant, so the reply is a tuple holding a box. Unpacking with
    // "(v)" yields a new reference to the content, which inner then owns independently of outer.
    Reply outer = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, prop),
                       "(v)");
    Reply inner;
    if (outer) g_variant_get(outer.value, "(v)", &inner.value);
    // Carried over so that a caller still sees a timeout, although the inner reply did not come
    // from a call itself.
    inner.timed_out = outer.timed_out;
    return inner;
}

std::optional<std::int32_t> int_property(GDBusConnection* bus, const std::string& name, const std::string& path,
                                         const char* iface, const char* prop) {
    Reply value = property(bus, name, path, iface, prop);
    // The variant may hold any type the other application chose, and reading a wrong one as int32
    // is a GLib error, so anything but an exact int32 counts as absent.
    if (!value || !g_variant_is_of_type(value.value, G_VARIANT_TYPE_INT32)) return std::nullopt;
    return g_variant_get_int32(value.value);
}

// Counts code points above U+FFFF as two units, the surrogate pair they need in UTF-16, and the
// others as one. Stops at end or at a NUL, whichever comes first. For "a" followed by U+1F600 the
// answer is 1 + 2 = 3.
std::int64_t utf16_units(const char* utf8, const char* end) {
    std::int64_t units = 0;
    for (const char* p = utf8; p < end && *p; p = g_utf8_next_char(p)) units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    return units;
}

// Character offsets of the text interface as UTF-16 offsets into `text`.
std::int64_t utf16_offset(const std::string& text, std::int64_t characters) {
    // With the text "a", U+1F600, "b", character offset 2 points at "b" and becomes UTF-16 offset
    // 3. The offset must not be negative; the callers check that beforehand.
    const char* begin = text.c_str();
    const glong length = g_utf8_strlen(begin, static_cast<gssize>(text.size()));
    // Text and offsets come from separate calls, so the text may have become shorter in between.
    // Clamping keeps the pointer walk below from running past the end of the string.
    if (characters > length) characters = length;
    const char* at = g_utf8_offset_to_pointer(begin, static_cast<glong>(characters));
    return utf16_units(begin, at);
}

// The X side: the window with the input focus and what it says of itself.
class XFocus {
public:
    // XOpenDisplay gives null when there is no X server to reach. Callers must test the object
    // before using any other method, as those pass display_ on unchecked.
    XFocus() : display_(XOpenDisplay(nullptr)) {
        if (display_) quiet_errors_on(display_);
    }
    ~XFocus() {
        if (!display_) return;
        // Undone while the display is still open, because the pointer means nothing after
        // XCloseDisplay.
        loud_errors_on(display_);
        XCloseDisplay(display_);
    }
    XFocus(const XFocus&) = delete;
    XFocus& operator=(const XFocus&) = delete;
    explicit operator bool() const { return display_ != nullptr; }

    // The focused window or its nearest ancestor that names a process.
    Window focused_client() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        // None and PointerRoot are special values of the focus, not windows, so they must not be
        // passed on to the property and tree queries.
        if (focus == None || focus == PointerRoot) return None;
        // Focus often sits on an inner window without a process id, so the walk climbs one parent
        // at a time. It ends below the root; if the focus is the root itself, its parent is None
        // and the loop stops as well.
        for (Window w = focus; w != None;) {
            if (pid_of(w)) return w;
            Window root = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return None;
            // Only the parent matters here, but Xlib allocates the child list on each query and
            // leaves it to the caller to free.
            if (children) XFree(children);
            if (parent == root) return None;
            w = parent;
        }
        return None;
    }

    std::optional<std::int32_t> pid_of(Window w) {
        // False asks the server to create the atom if it does not exist yet, so the lookup yields
        // a usable atom even when no window has set the property.
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::int32_t> pid;
        if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 32 && items == 1) {
            // Xlib hands out 32-bit format data as an array of C long, which is eight bytes wide
            // on 64-bit Linux, hence the cast to long and not to a 32-bit type.
            const long value = *reinterpret_cast<long*>(data);
            if (value > 0) pid = static_cast<std::int32_t>(value);
        }
        // Freed outside the check above, since Xlib can return a buffer even when the type or the
        // item count did not match.
        if (data) XFree(data);
        return pid;
    }

    std::optional<std::string> class_of(Window w) {
        // WM_CLASS holds an instance name and a class name; the class is the one returned. Both
        // strings are allocated by Xlib, so both are freed after the copy is made.
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(display_, w, &hint)) return std::nullopt;
        std::optional<std::string> out;
        if (hint.res_class) out = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return out;
    }

    // A top-level window of this process.
    Window window_of(std::int32_t pid) {
        // Looks at the direct children of the root, in the bottom-to-top stacking order XQueryTree
        // gives, and takes the first whose process id matches. None when no child does.
        Window root = DefaultRootWindow(display_), parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return None;
        Window found = None;
        for (unsigned i = 0; i < count && found == None; ++i)
            if (pid_of(children[i]) == pid) found = children[i];
        if (children) XFree(children);
        return found;
    }

private:
    Display* display_;
};

// The first program of these that is installed opens the accessibility
// settings of its desktop.
const std::vector<std::vector<std::string>> kSettingsPrograms = {
    {"gnome-control-center", "universal-access"},
    {"systemsettings", "kcm_access"},
    {"xfce4-accessibility-settings"},
    {"mate-at-properties"},
};

// Only tells whether the program can be found; the path itself is allocated by GLib and released
// here, which is harmless for null.
bool on_path(const std::string& program) {
    gchar* found = g_find_program_in_path(program.c_str());
    const bool there = found != nullptr;
    g_free(found);
    return there;
}

// Public methods take the lock themselves, while the private helpers that use the connections
// expect it to be held. The exception is app_name, which locks on its own. The mutex is not
// recursive, so calling a locking method with the lock held would deadlock.
class AtspiDesk final : public Desk {
public:
    ~AtspiDesk() override {
        // Private connections are not shared with other GLib users, so this desk closes them
        // itself.
        std::lock_guard lock(mutex_);
        drop(session_);
        drop(a11y_);
    }

    AccessStatus access_status() override {
        std::lock_guard lock(mutex_);
        return status_locked();
    }

    AccessStatus request_access() override {
        std::lock_guard lock(mutex_);
        // Writes the flag only when the bus answered that it is off. The outcome of the write is
        // not looked at; the status read afterwards is the answer, so a rejected write shows as
        // NotGranted.
        if (status_locked() == AccessStatus::NotGranted) {
            call(session(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                 g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr);
        }
        return status_locked();
    }

    PlatformResult open_accessibility_settings() override {
        for (const auto& argv : kSettingsPrograms) {
            if (!on_path(argv[0])) continue;
            // The first installed program decides: if its launch fails, that failure is returned
            // and the later ones are not tried.
            return launch_program(argv);
        }
        return fail(std::string("not available on this system"));
    }

    bool secure_input() override { return false; }

    std::optional<std::int32_t> focused_pid() override {
        XFocus x;
        if (!x) return std::nullopt;
        const Window w = x.focused_client();
        if (w == None) return std::nullopt;
        return x.pid_of(w);
    }

    std::optional<TargetApp> frontmost() override {
        // Stays unlocked because app_name below takes the mutex itself.
        XFocus x;
        if (!x) return std::nullopt;
        const Window w = x.focused_client();
        if (w == None) return std::nullopt;
        const auto pid = x.pid_of(w);
        if (!pid) return std::nullopt;
        return TargetApp{x.class_of(w), app_name(*pid), *pid};
    }

    std::optional<TargetApp> app_for(std::int32_t pid) override {
        std::optional<std::string> bundle;
        {
            // The inner block closes the display before the accessibility calls start, which may
            // each wait for another process.
            XFocus x;
            if (x) {
                if (const Window w = x.window_of(pid); w != None) bundle = x.class_of(w);
            }
        }
        auto name = app_name(pid);
        // One of the two is enough: a process with a window but no accessible still has a class,
        // and one without a window may still have a name. The process id alone is not an answer.
        if (!bundle && !name) return std::nullopt;
        return TargetApp{std::move(bundle), std::move(name), pid};
    }

    ElementRef focused() override {
        // Asked before locking, as it needs only X. The element search is then confined to the
        // application that owns this process id.
        const auto pid = focused_pid();
        if (!pid) return nullptr;
        std::lock_guard lock(mutex_);
        const auto app = app_bus(*pid);
        if (!app) return nullptr;
        GDBusConnection* bus = a11y();
        // One second for the whole walk, 2 times 500 ms, counted from after the application was
        // found. It is checked between elements, because a large tree of quick answers could
        // otherwise add up to a long wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallLimitMs * 2);
        std::vector<std::string> stack{"/org/a11y/atspi/accessible/root"};
        // An explicit stack of paths replaces recursion. The visit count bounds the walk even if
        // the tree reports a cycle, since visited paths are not remembered.
        for (int visited = 0; !stack.empty() && visited < kMostVisited; ++visited) {
            if (std::chrono::steady_clock::now() > deadline) return nullptr;
            const std::string path = std::move(stack.back());
            stack.pop_back();
            const auto states = state_of(bus, *app, path);
            // An element that does not answer is skipped with its subtree, and the search goes on
            // with the others on the stack.
            if (!states) continue;
            if (has(*states, ATSPI_STATE_FOCUSED)) return std::make_shared<AtspiElement>(*app, path);
            // Hidden branches, such as the pages of tabs not in view, are pruned to save calls.
            // The root is exempt, so the walk always gets at least one level down. The focus test
            // comes first, so a focused element is found even if it does not say SHOWING.
            if (path != "/org/a11y/atspi/accessible/root" && !has(*states, ATSPI_STATE_SHOWING)) continue;
            Reply children = call(bus, *app, path, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
            if (!children) continue;
            GVariantIter* iter = nullptr;
            // Unpacking allocates the iterator, which must be freed. The strings read with "&" are
            // borrowed from children and are copied into found before that reply goes away.
            g_variant_get(children.value, "(a(so))", &iter);
            const gchar* name = nullptr;
            const gchar* child = nullptr;
            std::vector<std::string> found;
            // The stack keeps paths only and sends every call to this application, so a child
            // living under another bus name is left out. The survivors are pushed in reverse: for
            // A, B, C the stack ends with A on top, and A's subtree is done before B.
            while (g_variant_iter_next(iter, "(&s&o)", &name, &child))
                if (*app == name) found.emplace_back(child);
            g_variant_iter_free(iter);
            // Depth first, in the children's order.
            stack.insert(stack.end(), found.rbegin(), found.rend());
        }
        return nullptr;
    }

    std::optional<std::int32_t> element_pid(const Element& element) override {
        std::lock_guard lock(mutex_);
        // The cast, here and in the methods below, relies on the element having come from
        // focused() of this kind of desk.
        return pid_of_bus(static_cast<const AtspiElement&>(element).bus);
    }

    std::optional<ElementRoles> roles(const Element& element) override {
        const auto& e = static_cast<const AtspiElement&>(element);
        std::lock_guard lock(mutex_);
        Reply role = call(a11y(), e.bus, e.path, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
        if (!role) return std::nullopt;
        guint32 number = 0;
        g_variant_get(role.value, "(u)", &number);
        // Password entries are recognised by number, before the role name is asked for, so the
        // constant callers compare with does not depend on the wording an application uses.
        if (number == ATSPI_ROLE_PASSWORD_TEXT) return ElementRoles{kSecureRole, std::nullopt};
        Reply name = call(a11y(), e.bus, e.path, "org.a11y.atspi.Accessible", "GetRoleName", nullptr, "(s)");
        // The role number was read, so the element did answer; a missing name becomes a text such
        // as "role 7" and not an absent value.
        if (!name) return ElementRoles{"role " + std::to_string(number), std::nullopt};
        const gchar* text = nullptr;
        g_variant_get(name.value, "(&s)", &text);
        return ElementRoles{text, std::nullopt};
    }

    bool same(const Element& a, const Element& b) override {
        const auto& x = static_cast<const AtspiElement&>(a);
        const auto& y = static_cast<const AtspiElement&>(b);
        // Compares addresses, not pointers, so two separate lookups of one element are equal. No
        // call is made and no lock is needed.
        return x.bus == y.bus && x.path == y.path;
    }

    // Works in steps: find the selection, delete it, insert at its start or at the caret, then
    // move the caret. The steps are separate calls, so a failed insertion leaves the selection
    // already deleted. CannotComplete means a call timed out, in which case the application may
    // still carry it out later; Refused means it answered with an error or a false insertion.
    SetAnswer set_selected_text(const Element& element, std::string_view text) override {
        const auto& e = static_cast<const AtspiElement&>(element);
        std::lock_guard lock(mutex_);
        GDBusConnection* bus = a11y();
        std::int32_t position = 0;
        bool timed_out = false;
        const auto selection = first_selection(bus, e, &timed_out);
        // An element that does not answer will not take the text in time.
        if (timed_out) return SetAnswer::CannotComplete;
        if (selection && selection->second > selection->first) {
            Reply removed = call(bus, e.bus, e.path, "org.a11y.atspi.EditableText", "DeleteText",
                                 g_variant_new("(ii)", selection->first, selection->second), "(b)");
            if (!removed) return removed.timed_out ? SetAnswer::CannotComplete : SetAnswer::Refused;
            // After the deletion the start of the old range is where the text belongs. For a
            // selection from 4 to 9, the new text goes in at 4.
            position = selection->first;
        } else {
            const auto caret = int_property(bus, e.bus, e.path, "org.a11y.atspi.Text", "CaretOffset");
            // A caret that is missing or negative puts the text at the beginning.
            position = caret && *caret >= 0 ? *caret : 0;
        }
        // A string_view need not end in a NUL, which both the GVariant string and the character
        // count below rely on.
        const std::string bytes(text);
        Reply inserted = call(bus, e.bus, e.path, "org.a11y.atspi.EditableText", "InsertText",
                              g_variant_new("(isi)", position, bytes.c_str(), static_cast<gint32>(bytes.size())),
                              "(b)");
        if (!inserted) return inserted.timed_out ? SetAnswer::CannotComplete : SetAnswer::Refused;
        gboolean done = FALSE;
        g_variant_get(inserted.value, "(b)", &done);
        if (!done) return SetAnswer::Refused;
        // The caret goes after the text, as typing would leave it.
        const glong characters = g_utf8_strlen(bytes.c_str(), static_cast<gssize>(bytes.size()));
        // Offsets here are in characters, not bytes: "héllo" is 6 bytes but 5 characters, so after
        // an insertion at 4 the caret goes to 9. The result is ignored because the text is already
        // in.
        call(bus, e.bus, e.path, "org.a11y.atspi.Text", "SetCaretOffset",
             g_variant_new("(i)", static_cast<gint32>(position + characters)), "(b)");
        return SetAnswer::Set;
    }

    // Fills in as much as can be read: nothing without the text, only the count when the selection
    // query times out, and otherwise the selection or the caret. The text is fetched first because
    // the offsets can be converted to UTF-16 only against it.
    ReadBack read_back(const Element& element) override {
        const auto& e = static_cast<const AtspiElement&>(element);
        std::lock_guard lock(mutex_);
        GDBusConnection* bus = a11y();
        ReadBack out;
        Reply all = call(bus, e.bus, e.path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)");
        if (!all) return out;
        const gchar* chars = nullptr;
        g_variant_get(all.value, "(&s)", &chars);
        const std::string text = chars ? chars : "";
        out.characters = utf16_units(text.c_str(), text.c_str() + text.size());
        bool timed_out = false;
        const auto selection = first_selection(bus, e, &timed_out);
        if (timed_out) return out;
        // An empty or reversed range does not count as a selection and falls through to the caret,
        // reported with length 0.
        if (selection && selection->second > selection->first && selection->first >= 0) {
            const std::int64_t start = utf16_offset(text, selection->first);
            // Both ends are converted and then subtracted, as the length in characters may differ.
            // In "a", U+1F600, "b" the range 1 to 2 becomes location 1 and length 3 - 1 = 2.
            out.selection = ReadBack::Range{start, utf16_offset(text, selection->second) - start};
        } else if (const auto caret = int_property(bus, e.bus, e.path, "org.a11y.atspi.Text", "CaretOffset");
                   caret && *caret >= 0) {
            out.selection = ReadBack::Range{utf16_offset(text, *caret), 0};
        }
        return out;
    }

private:
    // Takes the member by reference and clears it, so the next use sees null and connects again.
    // Null is accepted.
    static void drop(GDBusConnection*& bus) {
        if (!bus) return;
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        bus = nullptr;
    }

    // Gives a private connection owned by the caller, or null on failure. The message bus flag
    // makes GLib register with the bus daemon, without which the connection gets no name and
    // cannot call services.
    static GDBusConnection* connect(const gchar* address) {
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        return bus;
    }

    // Our own connection: the shared one would stay bound to whichever bus
    // the process first saw.
    GDBusConnection* session() {
        // A closed connection is discarded first, so a restarted bus is picked up on the next use.
        // Needs the lock held, as it may replace the member.
        if (session_ && g_dbus_connection_is_closed(session_)) drop(session_);
        if (session_) return session_;
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        // A failed address lookup caches nothing, so the next call tries again.
        if (!address) return nullptr;
        session_ = connect(address);
        g_free(address);
        return session_;
    }

    GDBusConnection* a11y() {
        if (a11y_ && g_dbus_connection_is_closed(a11y_)) drop(a11y_);
        if (a11y_) return a11y_;
        // The accessibility bus is separate, and its address is asked for on the session bus. If
        // session() is null, call returns an empty reply and this ends in null too.
        Reply address = call(session(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
        if (!address) return nullptr;
        const gchar* text = nullptr;
        g_variant_get(address.value, "(&s)", &text);
        // The text is borrowed from address, which must stay alive until the connection is made.
        a11y_ = connect(text);
        return a11y_;
    }

    AccessStatus status_locked() {
        Reply enabled = property(session(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled");
        // Any lack of a boolean answer, a timeout included, counts as Unsupported; only an
        // explicit false is NotGranted.
        if (!enabled || !g_variant_is_of_type(enabled.value, G_VARIANT_TYPE_BOOLEAN)) return AccessStatus::Unsupported;
        return g_variant_get_boolean(enabled.value) ? AccessStatus::Granted : AccessStatus::NotGranted;
    }

    std::optional<std::int32_t> pid_of_bus(const std::string& name) {
        // Asks the bus daemon, not the application, so the answer does not depend on the
        // application being responsive. It must go over the accessibility bus, since names are
        // valid only on the bus that assigned them.
        Reply pid = call(a11y(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
        if (!pid) return std::nullopt;
        guint32 value = 0;
        g_variant_get(pid.value, "(u)", &value);
        if (value == 0) return std::nullopt;
        return static_cast<std::int32_t>(value);
    }

    // The bus name of the accessible application of this process.
    std::optional<std::string> app_bus(std::int32_t pid) {
        // The children of the registry's root are the accessible applications. Their names are
        // copied first, then resolved one by one, costing one more call per candidate until a
        // process id matches.
        Reply apps = call(a11y(), "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                          "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
        if (!apps) return std::nullopt;
        GVariantIter* iter = nullptr;
        g_variant_get(apps.value, "(a(so))", &iter);
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        std::vector<std::string> names;
        while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) names.emplace_back(name);
        g_variant_iter_free(iter);
        for (const std::string& candidate : names)
            if (pid_of_bus(candidate) == pid) return candidate;
        return std::nullopt;
    }

    std::optional<std::string> app_name(std::int32_t pid) {
        // Locks by itself, so it must be called without the lock.
        std::lock_guard lock(mutex_);
        const auto app = app_bus(pid);
        if (!app) return std::nullopt;
        Reply name = property(a11y(), *app, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "Name");
        if (!name || !g_variant_is_of_type(name.value, G_VARIANT_TYPE_STRING)) return std::nullopt;
        return std::string(g_variant_get_string(name.value, nullptr));
    }

    static std::optional<std::vector<guint32>> state_of(GDBusConnection* bus, const std::string& app,
                                                        const std::string& path) {
        Reply state = call(bus, app, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
        if (!state) return std::nullopt;
        GVariantIter* iter = nullptr;
        g_variant_get(state.value, "(au)", &iter);
        // The state set arrives as 32-bit words, lowest states first; has() picks the bit out of
        // them.
        std::vector<guint32> words;
        guint32 word = 0;
        while (g_variant_iter_next(iter, "u", &word)) words.push_back(word);
        g_variant_iter_free(iter);
        return words;
    }

    static bool has(const std::vector<guint32>& words, int state) {
        // State 37 is bit 5 of word 1. A list too short for the state means it is not set, which
        // also covers an empty reply.
        const std::size_t index = static_cast<std::size_t>(state) / 32;
        return index < words.size() && (words[index] >> (state % 32)) & 1u;
    }

    // The first selected range in characters; none without one.
    static std::optional<std::pair<std::int32_t, std::int32_t>> first_selection(GDBusConnection* bus,
                                                                                const AtspiElement& e,
                                                                                bool* timed_out) {
        // Sets timed_out on each path, so callers need not rely on its earlier value. The range is
        // returned as reported, possibly empty or reversed, and the callers check that the end
        // lies after the start.
        Reply count = call(bus, e.bus, e.path, "org.a11y.atspi.Text", "GetNSelections", nullptr, "(i)");
        *timed_out = count.timed_out;
        if (!count) return std::nullopt;
        gint32 n = 0;
        g_variant_get(count.value, "(i)", &n);
        if (n <= 0) return std::nullopt;
        Reply range = call(bus, e.bus, e.path, "org.a11y.atspi.Text", "GetSelection", g_variant_new("(i)", 0), "(ii)");
        *timed_out = range.timed_out;
        if (!range) return std::nullopt;
        gint32 start = 0, end = 0;
        g_variant_get(range.value, "(ii)", &start, &end);
        return std::make_pair(start, end);
    }

    // Guards both connections; held for the whole of a call.
    std::mutex mutex_;
    // Both stay null until a call first needs them, and become null again when a closed connection
    // is dropped.
    GDBusConnection* session_ = nullptr;
    GDBusConnection* a11y_ = nullptr;
};

}  // namespace

std::unique_ptr<Desk> make_atspi_desk() {
    // Connects to nothing yet, so it succeeds without any bus; a missing one shows up later in the
    // answers.
    return std::make_unique<AtspiDesk>();
}

}  // namespace quorvane::shell::gtk
