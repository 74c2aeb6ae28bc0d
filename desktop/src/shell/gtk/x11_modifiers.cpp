/*
 * Turns raw XInput 2 key and button events into modifier changes and probe answers for one watched
 * key. The factory checks the extension and the keymap, then opens two connections' worth of
 * state: the listener's thread blocks on the first, while probe() queries the second from the
 * thread that calls it. Held keys and the instants of the last events are shared under one mutex,
 * the probe connection and the loss flag under another. stop() wakes the thread through a pipe,
 * joins it, and only then closes the connections.
 */
#include "shell/gtk/x11_modifiers.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "panics/panics.hpp"
#include "shell/gtk/x11_quiet_errors.hpp"

namespace quorvane::shell::gtk {

namespace {

using quorvane_support::fail;

// The XInput 2 opcode, or none when the display does not offer version 2.
std::optional<int> xinput2(Display* display) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return std::nullopt;
    // The call states the version wanted and overwrites both numbers with what the server
    // supports, so major is checked again after it.
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return std::nullopt;
    return opcode;
}

ListenFailure refused(std::string text) {
    return {ListenFailure::Kind::Refused, std::move(text)};
}

// The modifier bits each modifier key sets, by key code, and the code its
// changes carry.
struct ModifierKey {
    std::uint64_t bits;
    std::uint16_t code;
};

// Looks each keysym up in the current keymap; one without a key gives code 0 and is left out. When
// two keysyms share a key code the later entry replaces the earlier, so fn, added last, wins. The
// map is built once per listener and does not follow a keymap changed afterwards.
std::map<int, ModifierKey> modifier_keys(Display* display, KeyCode fn) {
    std::map<int, ModifierKey> keys;
    const auto add = [&](KeySym sym, std::uint64_t bits, std::uint16_t code) {
        if (KeyCode key = XKeysymToKeycode(display, sym)) keys[key] = {bits, code};
    };
    add(XK_Shift_L, kFlagShift, kOtherModifierCode);
    add(XK_Shift_R, kFlagShift, kOtherModifierCode);
    add(XK_Control_L, kFlagControl, kOtherModifierCode);
    add(XK_Control_R, kFlagControl, kOtherModifierCode);
    add(XK_Alt_L, kFlagAlt | kFlagLeftAlt, kOtherModifierCode);
    add(XK_Super_L, kFlagSuper, kOtherModifierCode);
    add(XK_Super_R, kFlagSuper, kOtherModifierCode);
    add(XK_Alt_R, kFlagAlt | kFlagRightAlt, kRightAltCode);
    if (fn) keys[fn] = {kFlagFn, kFnCode};
    return keys;
}

class X11Listener final : public ModifierListener {
public:
    X11Listener(Display* events, Display* probes, int opcode, KeyCode watched,
                std::map<int, ModifierKey> keys, ModifierSinks sinks)
        : events_(events),
          probes_(probes),
          opcode_(opcode),
          watched_(watched),
          keys_(std::move(keys)),
          sinks_(std::move(sinks)) {}

    // Returns false when the pipe cannot be made. A thread that cannot start throws
    // std::system_error instead, which listen_x11_modifiers turns into a failure.
    bool begin() {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
        XISetMask(mask, XI_RawButtonPress);
        // Raw events are selected on the root window, so they arrive whichever window has the
        // focus. Selecting all devices instead of the masters would report a press for the slave
        // device as well.
        XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        XISelectEvents(events_, DefaultRootWindow(events_), &selection, 1);
        // Waits until the server has processed the selection, so a press made after begin()
        // returns is reported.
        XSync(events_, False);
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    ~X11Listener() override {
        stop();
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
    }

    // The connections close here, not when the last holder lets go: a
    // reader may outlive the stop, and the server may be gone by then.
    void stop() override {
        std::lock_guard stopping(stop_mutex_);
        // Only the first stop writes the wake byte. The byte is not read back, so poll keeps
        // returning at once after it.
        if (!stopping_.exchange(true)) {
            const char byte = 1;
            (void)::write(wake_[1], &byte, 1);
        }
        // A thread cannot join itself, so a stop called from within a sink skips the join.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        if (thread_.joinable()) return;  // stopped from its own sink: closed by a later stop
        std::lock_guard lock(probe_mutex_);
        if (lost_) return;
        for (Display** display : {&events_, &probes_}) {
            if (!*display) continue;
            forget_display(*display);
            // The member is null once its display is closed, so a repeated stop passes over it and
            // probe() finds no connection to use.
            XCloseDisplay(std::exchange(*display, nullptr));
        }
    }

    // Joins the instants noted by the loop with a fresh keymap query, so `down` is the server's
    // own state and not a tally of events. Once the probe connection is closed or lost, the
    // instants are still returned and `down` keeps its default.
    ModifierProbe probe() override {
        ModifierProbe out;
        {
            std::lock_guard lock(state_mutex_);
            out.other_input = other_input_;
            out.flags_changed = flags_changed_;
        }
        std::lock_guard lock(probe_mutex_);
        if (!probes_ || lost_) return out;
        char keys[32] = {};
        XQueryKeymap(probes_, keys);
        // The keymap is 256 bits, one per key code, lowest bit first: key code 108 is bit 4 of
        // byte 13.
        out.down = (keys[watched_ / 8] & (1 << (watched_ % 8))) != 0;
        return out;
    }

private:
    void loop() {
        panics::set_thread_name("dictation-single-key");
        const int fd = ConnectionNumber(events_);
        while (!stopping_.load()) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            // Events already read into Xlib's queue do not show on the socket, so poll is entered
            // only when that queue is empty.
            if (XPending(events_) == 0) {
                if (::poll(fds, 2, -1) < 0) continue;
                if (stopping_.load()) break;
                // A closed connection would end the process inside Xlib:
                // see it on the socket first.
                char byte = 0;
                // A readable socket that yields zero bytes was closed by the other end. Peeking
                // leaves real data in place for Xlib.
                if ((fds[0].revents & (POLLHUP | POLLERR)) != 0 ||
                    ((fds[0].revents & POLLIN) != 0 &&
                     ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
                    {
                        // Neither connection is touched again, nor closed: a
                        // probe already under way survives the loss, later
                        // ones see `lost_`.
                        std::lock_guard lock(probe_mutex_);
                        lost_ = true;
                    }
                    // Called with probe_mutex_ released, so the sink may call probe().
                    if (sinks_.on_lost) sinks_.on_lost();
                    return;
                }
            }
            while (!stopping_.load() && XPending(events_) > 0) {
                XEvent event;
                XNextEvent(events_, &event);
                if (event.type != GenericEvent || event.xcookie.extension != opcode_) continue;
                // The event's body has to be fetched separately and freed again; until then the
                // cookie carries no data.
                if (!XGetEventData(events_, &event.xcookie)) continue;
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                handle(event.xcookie.evtype, raw->detail);
                XFreeEventData(events_, &event.xcookie);
            }
        }
    }

    // A button press, or the press of a key outside keys_, only stamps other_input_; the release
    // of such a key is dropped. Presses and releases of modifier keys become a change.
    void handle(int type, int detail) {
        const KeyInstant now = std::chrono::steady_clock::now();
        const auto key = keys_.find(detail);
        if (type == XI_RawButtonPress || (type == XI_RawKeyPress && key == keys_.end())) {
            std::lock_guard lock(state_mutex_);
            other_input_ = now;
            return;
        }
        if (key == keys_.end()) return;
        ModifierChange change;
        {
            std::lock_guard lock(state_mutex_);
            if (type == XI_RawKeyPress)
                held_[detail] = key->second.bits;
            else
                held_.erase(detail);
            std::uint64_t flags = 0;
            // Flags are rebuilt from the held keys, not toggled: with both Shift keys down,
            // releasing one leaves kFlagShift set by the other.
            for (const auto& [code, bits] : held_) flags |= bits;
            flags_changed_ = now;
            change = {now, flags, key->second.code};
        }
        // Runs after state_mutex_ is released, because a sink that calls probe() takes it again.
        if (sinks_.on_change) sinks_.on_change(change);
    }

    Display* events_;
    Display* probes_;
    int opcode_;
    KeyCode watched_;
    std::map<int, ModifierKey> keys_;
    ModifierSinks sinks_;
    int wake_[2] = {-1, -1};
    std::mutex stop_mutex_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    std::mutex state_mutex_;
    // Filled from events alone, so a modifier already down when the listener starts counts only
    // from its next press.
    std::map<int, std::uint64_t> held_;
    std::optional<KeyInstant> other_input_;
    std::optional<KeyInstant> flags_changed_;
    // The probe connection is used only under this lock.
    std::mutex probe_mutex_;
    // Guarded by probe_mutex_ and not reset once set.
    bool lost_ = false;
};

}  // namespace

bool x11_modifiers_allowed() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool offered = xinput2(display).has_value();
    XCloseDisplay(display);
    return offered;
}

ListenResult listen_x11_modifiers(ListenKey key, ModifierSinks sinks) {
    Display* events = XOpenDisplay(nullptr);
    if (!events) return fail(refused("no X display"));
    const auto opcode = xinput2(events);
    if (!opcode) {
        XCloseDisplay(events);
        return fail(refused("the X display offers no XInput 2"));
    }
    quiet_errors_on(events);
    survive_loss_on(events);
    const KeySym fn_sym = XStringToKeysym("XF86Fn");
    // Where the name is unknown, fn stays 0: the key is left out of the modifier map, and a
    // request to listen for Fn is refused below.
    const KeyCode fn = fn_sym == NoSymbol ? 0 : XKeysymToKeycode(events, fn_sym);
    const KeyCode watched = key == ListenKey::Fn ? fn : XKeysymToKeycode(events, XK_Alt_R);
    if (!watched) {
        forget_display(events);
        XCloseDisplay(events);
        return fail(ListenFailure{ListenFailure::Kind::NotMade, "the keymap has no key for it"});
    }
    Display* probes = XOpenDisplay(nullptr);
    if (!probes) {
        forget_display(events);
        XCloseDisplay(events);
        return fail(ListenFailure{ListenFailure::Kind::NotMade, "no second X connection"});
    }
    quiet_errors_on(probes);
    survive_loss_on(probes);
    // The listener owns both connections from here, so the failure returns below close them
    // through its destructor.
    auto listener = std::make_unique<X11Listener>(events, probes, *opcode, watched,
                                                  modifier_keys(events, fn), std::move(sinks));
    try {
        if (!listener->begin())
            return fail(ListenFailure{ListenFailure::Kind::NotMade, "no wake pipe"});
    } catch (const std::system_error& failure) {
        return fail(ListenFailure{ListenFailure::Kind::NotMade, failure.what()});
    }
    return std::unique_ptr<ModifierListener>(std::move(listener));
}

}  // namespace quorvane::shell::gtk
