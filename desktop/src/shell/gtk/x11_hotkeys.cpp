/*
 * Grabs key combinations on the X root window and reports their presses and releases through a
 * caller-supplied `Deliver`. A private display connection is served by one thread, which sleeps in
 * poll on the X socket and a pipe. Public calls queue a closure, write a byte to the pipe and
 * block until that thread has run it, so the list of grabs needs no lock. Key events go the other
 * way: they are matched against that list and the handler is passed on wrapped in a closure.
 * Shutdown has a fixed order: ungrab, stop, join, then close the display and the pipe.
 */
#include "shell/gtk/x11_hotkeys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "panics/panics.hpp"
#include "shell/accelerator.hpp"

namespace quorvane::shell::gtk {

using quorvane_support::fail;

namespace {

// X matches a grab's modifiers exactly, and Caps Lock and Num Lock (usually Mod2) count as
// modifiers. Each combination is therefore grabbed four times: Control+Shift, mask 5, is taken as
// 5, 7, 21 and 23.
constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned x_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= Mod1Mask;
    if (modifiers & kSuper) mask |= Mod4Mask;
    return mask;
}

// Xlib has one error handler for the process. Ours is installed only
// around a grab and its XSync, and hands errors of any other display to the
// handler it replaced, so GTK's own connection is not disturbed.
std::mutex g_error_mutex;
// Non-null only while a grab is being checked; errors of this display are recorded, not passed on.
Display* g_checked_display = nullptr;
std::atomic<int> g_error_code{0};
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    if (display == g_checked_display) {
        // Keeps the first error only; one grab sends four requests, and more than one may fail.
        if (g_error_code.load() == 0) g_error_code.store(event->error_code);
        return 0;
    }
    return g_previous ? g_previous(display, event) : 0;
}

}  // namespace

struct X11HotKeys::Impl {
    // `keycode` and `modifiers` hold no lock bits. `accelerator` is the caller's own text, which
    // `ungrab` and `held` compare.
    struct Grab {
        std::string accelerator;
        KeyCode keycode;
        unsigned modifiers;
        HotKeyHandler handler;
        bool down = false;
    };

    Display* display = nullptr;
    Deliver deliver;
    // The loop polls the read end, [0]; callers write to [1].
    int wake[2] = {-1, -1};
    std::mutex mutex;
    // `mutex` guards this queue and `stopping`.
    std::deque<std::function<void()>> requests;
    bool stopping = false;
    std::thread thread;
    std::vector<Grab> grabs;  // the X thread's own

    // Runs `work` on the X thread and waits for it.
    template <class R>
    R on_x(std::function<R()> work) {
        // The promise is shared because std::function needs a copyable closure and a promise can
        // only be moved. `R` cannot be void here, so calls without a result return a bool. Calling
        // this on the X thread would deadlock, as it would wait for itself.
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        {
            std::lock_guard lock(mutex);
            requests.push_back([promise, work = std::move(work)] { promise->set_value(work()); });
        }
        // Written after the push, so a loop about to sleep finds the pipe readable and comes round
        // to the request.
        const char byte = 1;
        (void)::write(wake[1], &byte, 1);
        return future.get();
    }

    void loop() {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;) {
            // Empty Xlib's own queue before polling: events already read from the socket would not
            // make it readable again. XPending also flushes pending output.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress || event.type == KeyRelease) key_event(event.xkey);
            }
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex);
                work.swap(requests);
                // Stops only once the queue is empty, so no caller is left waiting on a request
                // already queued.
                if (stopping && work.empty()) return;
            }
            for (auto& request : work) request();
            if (!work.empty()) continue;  // the requests may have queued events
            (void)::poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) {
                char drain[64];
                (void)::read(wake[0], drain, sizeof drain);
            }
        }
    }

    // A press matches by key and modifiers; its release by the key alone,
    // since the modifiers may well be let go first.
    void key_event(const XKeyEvent& key) {
        // Drops the lock bits, so all four variants compare equal to the stored modifiers.
        const unsigned relevant = key.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (Grab& grab : grabs) {
            if (grab.keycode != key.keycode) continue;
            if (key.type == KeyPress) {
                if (grab.modifiers != relevant) continue;
                // Auto-repeat presses come through here too, so a held key can deliver Pressed
                // several times before its one Released.
                grab.down = true;
                // The closure takes a copy of the handler, so it stays valid if the grab is
                // removed before it runs.
                deliver([handler = grab.handler] { handler(KeyEdge::Pressed); });
            } else if (grab.down) {
                grab.down = false;
                deliver([handler = grab.handler] { handler(KeyEdge::Released); });
            }
        }
    }

    PlatformResult grab_now(const std::string& accelerator, HotKeyHandler handler) {
        auto parsed = parse_accelerator(accelerator);
        if (!parsed) return fail(std::move(parsed).error());
        const KeySym keysym = XStringToKeysym(parsed->keysym.c_str());
        const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (keycode == 0)
            return fail("cannot parse accelerator \"" + accelerator +
                        "\": no key on this keyboard");
        const unsigned modifiers = x_modifiers(parsed->modifiers);
        // Compares keys, not text, so two spellings of one combination collide. X would not report
        // this: a client may grab its own combination again, and a later ungrab would drop both.
        for (const Grab& grab : grabs)
            if (grab.keycode == keycode && grab.modifiers == modifiers)
                return fail(accelerator + " is already registered");
        const Window root = DefaultRootWindow(display);
        int error = 0;
        {
            std::lock_guard lock(g_error_mutex);
            // Flushes out errors of earlier requests first, so they are not blamed on this grab.
            XSync(display, False);
            g_checked_display = display;
            g_error_code.store(0);
            g_previous = XSetErrorHandler(&on_x_error);
            for (unsigned locks : kLockVariants)
                XGrabKey(display, keycode, modifiers | locks, root, False, GrabModeAsync,
                         GrabModeAsync);
            // XGrabKey returns no status; its errors arrive later. This round trip brings them in
            // while our handler is still installed.
            XSync(display, False);
            error = g_error_code.load();
            XSetErrorHandler(g_previous);
            g_checked_display = nullptr;
        }
        if (error != 0) {
            // Give back the variants that were had, so none is left half-held.
            for (unsigned locks : kLockVariants)
                XUngrabKey(display, keycode, modifiers | locks, root);
            XSync(display, False);
            // BadAccess is X's answer when another client already holds the same key and
            // modifiers.
            if (error == BadAccess) return fail("another application holds " + accelerator);
            char text[128] = {};
            XGetErrorText(display, error, text, sizeof text);
            return fail(accelerator + ": " + text);
        }
        grabs.push_back({accelerator, keycode, modifiers, std::move(handler), false});
        return {};
    }

    void ungrab_now() {
        const Window root = DefaultRootWindow(display);
        for (const Grab& grab : grabs)
            for (unsigned locks : kLockVariants)
                XUngrabKey(display, grab.keycode, grab.modifiers | locks, root);
        grabs.clear();
        XSync(display, False);
    }

    void ungrab_now(const std::string& accelerator) {
        const Window root = DefaultRootWindow(display);
        for (auto grab = grabs.begin(); grab != grabs.end();) {
            // Matches the exact text given to `grab`; another spelling of the same keys removes
            // nothing.
            if (grab->accelerator != accelerator) {
                ++grab;
                continue;
            }
            for (unsigned locks : kLockVariants) XUngrabKey(display, grab->keycode, grab->modifiers | locks, root);
            grab = grabs.erase(grab);
        }
        XSync(display, False);
    }
};

std::unique_ptr<X11HotKeys> X11HotKeys::open(Deliver deliver) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    impl->deliver = std::move(deliver);
    if (::pipe2(impl->wake, O_CLOEXEC) != 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    // A held key then repeats its press alone, with no release in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    XSelectInput(display, DefaultRootWindow(display), KeyPressMask | KeyReleaseMask);
    // The thread may keep this pointer: moving the unique_ptr below does not move the Impl. It
    // starts last, once the display and pipe are ready.
    Impl* raw = impl.get();
    impl->thread = panics::spawn_named("quorvane-hotkeys", [raw] { raw->loop(); });
    return std::unique_ptr<X11HotKeys>(new X11HotKeys(std::move(impl)));
}

X11HotKeys::X11HotKeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11HotKeys::~X11HotKeys() {
    // Must come before `stopping` is set: once the loop has returned, nothing would answer the
    // request.
    impl_->on_x<bool>([this] {
        impl_->ungrab_now();
        return true;
    });
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    const char byte = 1;
    (void)::write(impl_->wake[1], &byte, 1);
    if (impl_->thread.joinable()) impl_->thread.join();
    // Only after the join, since the loop uses the display and both descriptors until it returns.
    XCloseDisplay(impl_->display);
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
}

PlatformResult X11HotKeys::grab(const std::string& accelerator, HotKeyHandler handler) {
    return impl_->on_x<PlatformResult>([this, accelerator, handler = std::move(handler)]() mutable {
        return impl_->grab_now(accelerator, std::move(handler));
    });
}

void X11HotKeys::ungrab_all() {
    impl_->on_x<bool>([this] {
        impl_->ungrab_now();
        return true;
    });
}

void X11HotKeys::ungrab(const std::string& accelerator) {
    impl_->on_x<bool>([this, accelerator] {
        impl_->ungrab_now(accelerator);
        return true;
    });
}

bool X11HotKeys::held(const std::string& accelerator) {
    return impl_->on_x<bool>([this, accelerator] {
        // Tells whether the accelerator is registered, not whether its key is down.
        for (const Impl::Grab& grab : impl_->grabs)
            if (grab.accelerator == accelerator) return true;
        return false;
    });
}

}  // namespace quorvane::shell::gtk
