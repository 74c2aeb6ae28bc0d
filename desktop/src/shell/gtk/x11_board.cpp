/*
 * Reads, fills and watches the X11 clipboard, serves its contents to other programs, and sends the
 * paste key. A thread of its own makes the X calls once the constructor has started it: the public
 * methods queue a task, wake that thread through a pipe and wait for the answer. Between tasks the
 * thread handles X events: it counts owner changes, answers requests for what is served, and feeds
 * large transfers. Waits inside a task keep handling events too, so other programs are served
 * meanwhile. Without a usable display, make_x11_board() gives a board that refuses its requests.
 */
#include "shell/gtk/x11_board.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/gtk/x11_quiet_errors.hpp"

namespace quorvane::shell::gtk {

namespace {

using quorvane_support::fail;
using Clock = std::chrono::steady_clock;

// How long another owner has to answer one conversion.
constexpr std::chrono::milliseconds kOwnerLimit{1000};
// How long a clipboard manager has to take our contents at exit.
constexpr std::chrono::milliseconds kManagerLimit{2000};

// These describe a selection or act on it and hold no contents. A snapshot must not ask for them:
// converting DELETE, for one, tells the owner to delete its selection.
const char* const kMetaTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                    "INSERT_SELECTION", "INSERT_PROPERTY"};

// X11 keeps no clipboard contents on the server: the owner answers each request for them. So this
// object must stay alive, and its thread responsive, for as long as its text is to be pasted.
class X11Board final : public Board {
public:
    // Null when there is no display, no XFixes or no pipe. What was opened before the failing step
    // is closed again; after success the board owns it all.
    static std::unique_ptr<X11Board> open() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return nullptr;
        int fixes_event = 0, fixes_error = 0;
        if (!XFixesQueryExtension(display, &fixes_event, &fixes_error)) {
            XCloseDisplay(display);
            return nullptr;
        }
        int pipe_fds[2];
        // Neither end blocks: the loop reads until the pipe is empty, and a caller never stalls on
        // a full one, whose waiting bytes wake the loop anyway.
        if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<X11Board>(new X11Board(display, fixes_event, pipe_fds));
    }

    // The flag is set by a task, so it changes on the thread that reads it, and tasks queued
    // earlier run first. After the join no other thread uses the display, and the closing calls
    // can be made from here. Destroying the window gives up the selection, so contents that should
    // last must have gone through hand_over() before.
    ~X11Board() override {
        run<int>([this] {
            stopping_ = true;
            return 0;
        });
        thread_.join();
        loud_errors_on(display_);
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    // Events already sent are taken in first, so a change made just before the call is in the
    // count. Changes made by this board count as well.
    std::uint64_t change_count() override {
        return run<std::uint64_t>([this] {
            take_in_events();
            return changes_;
        });
    }

    quorvane_support::Result<Snapshot, PasteFailure> snapshot() override {
        return run<quorvane_support::Result<Snapshot, PasteFailure>>([this] { return read_snapshot(); });
    }

    // The extra type marks the text as concealed, which keeps its bytes out of snapshots and away
    // from the clipboard manager. The count returned already includes this change, so a caller can
    // hand it to clear_if() later.
    PlatformValue<std::uint64_t> put_transient(std::string_view text) override {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        ClipItem item{{"UTF8_STRING", bytes}, {"text/plain;charset=utf-8", bytes}, {kConcealedType, secret()}};
        return run<PlatformValue<std::uint64_t>>([this, item = std::move(item)]() mutable -> PlatformValue<std::uint64_t> {
            if (!own(std::move(item))) return fail(std::string("the clipboard refused the text"));
            return changes_;
        });
    }

    // Carries no concealed mark, unlike put_transient(): snapshots return its bytes, and
    // hand_to_manager() offers it for keeping.
    PlatformResult copy(std::string_view text) override {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        ClipItem item{{"UTF8_STRING", bytes}, {"text/plain;charset=utf-8", bytes}};
        return run<PlatformResult>([this, item = std::move(item)]() mutable -> PlatformResult {
            if (!own(std::move(item))) return fail(std::string("the clipboard refused the text"));
            return {};
        });
    }

    // The paste key goes to the window with the input focus; the check just
    // before it is what keeps it in the target.
    PlatformResult post_paste(std::int32_t) override {
        return run<PlatformResult>([this]() -> PlatformResult {
            int event = 0, error = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
                return fail(std::string("no keyboard event source"));
            // Keycodes depend on the keyboard map in use, so they are looked up for each paste; 0
            // means that no key gives the symbol.
            const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
            const KeyCode v = XKeysymToKeycode(display_, XK_v);
            if (control == 0 || v == 0) return fail(std::string("the Ctrl+V event didn't build"));
            // Control goes down first and comes up last, so the V falls within it. Left down, it
            // would turn the next key typed into a shortcut. The sync afterwards makes sure the
            // server has taken all four before the answer.
            XTestFakeKeyEvent(display_, control, True, CurrentTime);
            XTestFakeKeyEvent(display_, v, True, CurrentTime);
            XTestFakeKeyEvent(display_, v, False, CurrentTime);
            XTestFakeKeyEvent(display_, control, False, CurrentTime);
            XSync(display_, False);
            return {};
        });
    }

    bool restore(const Snapshot& saved) override {
        return run<bool>([this, saved] {
            // An empty snapshot stands for a clipboard without an owner, so restoring it means
            // giving up ownership. The server is asked afterwards because XSetSelectionOwner()
            // reports nothing itself.
            if (saved.empty()) {
                forget_served();
                XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
                XSync(display_, False);
                return XGetSelectionOwner(display_, clipboard_) == None;
            }
            // This selection holds one item.
            return own(saved.front());
        });
    }

    // Blocks until the manager has answered or kManagerLimit has passed. It belongs before
    // destruction, while the window still owns the selection.
    void hand_over() override {
        run<int>([this] {
            hand_to_manager();
            return 0;
        });
    }

    // No owner, a refusal and data that isn't bytes all give an empty text; only an owner that
    // doesn't answer in time is a failure. Text of our own is read straight from served_ without
    // asking the server.
    PlatformValue<std::string> served_text() override {
        return run<PlatformValue<std::string>>([this]() -> PlatformValue<std::string> {
            take_in_events();
            const Window owner = XGetSelectionOwner(display_, clipboard_);
            if (owner == None) return std::string();
            if (owner == window_) {
                if (!served_) return std::string();
                for (const auto& pair : *served_)
                    if (pair.first == "UTF8_STRING") return std::string(pair.second.begin(), pair.second.end());
                return std::string();
            }
            int format = 0;
            bool answered = false;
            auto data = convert(clipboard_, atom("UTF8_STRING"), &format, &answered);
            if (!answered) return fail(std::string("the clipboard's owner did not answer"));
            if (!data || format != 8) return std::string();
            std::string text(data->second.begin(), data->second.end());
            std::fill(data->second.begin(), data->second.end(), std::uint8_t{0});
            return text;
        });
    }

    // On the board's thread, so no owner change this process has been told
    // of can come between the check and the emptying.
    bool clear_if(std::uint64_t count) override {
        return run<bool>([this, count] {
            take_in_events();
            // If put_transient() answered 7 and another program has copied since, the count is 8:
            // clear_if(7) answers false and leaves the newer contents alone.
            if (changes_ != count) return false;
            forget_served();
            XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
            XSync(display_, False);
            return XGetSelectionOwner(display_, clipboard_) == None;
        });
    }

private:
    // These X calls run on the caller's thread, which is fine only because the board's thread
    // doesn't exist yet. It starts last, when every field the loop reads is set.
    X11Board(Display* display, int fixes_event, const int pipe_fds[2]) : display_(display), fixes_event_(fixes_event) {
        wake_[0] = pipe_fds[0];
        wake_[1] = pipe_fds[1];
        // Xlib's default handler ends the process on an X error, and a program being served can
        // close its window at any moment.
        quiet_errors_on(display_);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        // Without this mask take_property() would never hear of the next chunk of an incoming
        // large transfer.
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = atom("CLIPBOARD");
        property_ = atom("QUORVANE_CLIP");
        // A clipboard also changes when its owner's window is destroyed or its program ends, so
        // those are counted along with new owners.
        XFixesSelectSelectionInput(display_, window_, clipboard_, XFixesSetSelectionOwnerNotifyMask |
                                                                      XFixesSelectionWindowDestroyNotifyMask |
                                                                      XFixesSelectionClientCloseNotifyMask);
        XSync(display_, False);
        const long most = XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
        // The limit comes in units of four bytes, and half of it leaves room for the request
        // itself: 65535 units are 262140 bytes, giving chunks of 131070. The clamp holds the
        // result between 4096 and 262144.
        chunk_ = std::clamp<std::size_t>(static_cast<std::size_t>(most) * 4 / 2, 4096, 256 * 1024);
        thread_ = std::thread([this] { loop(); });
    }

    static std::vector<std::uint8_t> secret() { return {'s', 'e', 'c', 'r', 'e', 't'}; }

    // What we served may be a secret (a copied recovery code): its bytes are
    // zeroed before the memory goes.
    void forget_served() {
        if (served_)
            for (auto& pair : *served_) ::explicit_bzero(pair.second.data(), pair.second.size());
        served_.reset();
    }

    // With False the atom is created if the server doesn't know the name yet, so a type never used
    // before can still be offered.
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    std::string name_of(Atom a) {
        // Null for an atom the server doesn't know, which then gives an empty name.
        char* text = XGetAtomName(display_, a);
        std::string out = text ? text : "";
        if (text) XFree(text);
        return out;
    }

    // Runs `task` on the board's thread and waits for its answer.
    template <class T>
    T run(std::function<T()> task) {
        // A task that calls run() again must not queue: it would wait for the very thread it is
        // occupying.
        if (std::this_thread::get_id() == thread_.get_id()) return task();
        // Shared because std::function needs a task that can be copied, and a promise can't be.
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        {
            std::lock_guard lock(tasks_mutex_);
            tasks_.push_back([promise, task = std::move(task)] { promise->set_value(task()); });
        }
        // Sent after the task is queued. The other way round, the loop could read the byte, find
        // no task and go back to sleep with the caller still waiting.
        const char byte = 1;
        [[maybe_unused]] const auto wrote = ::write(wake_[1], &byte, 1);
        return answer.get();
    }

    // Each round handles events, then runs the queued tasks, and sleeps only if there were none. A
    // task may have made new events, so the loop goes round again before it polls. A task queued
    // after the swap has its byte in the pipe, which makes the poll return at once.
    void loop() {
        while (!stopping_) {
            take_in_events();
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(tasks_mutex_);
                // Taken out in one go, so callers can queue more while these run; a task can wait
                // for seconds on another program.
                tasks.swap(tasks_);
            }
            for (auto& task : tasks) task();
            if (stopping_ || !tasks.empty()) continue;
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            char drain[64];
            // One read-out serves any number of wake-ups, because the swap takes all tasks
            // together. A byte left over costs an empty round and no more.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
    }

    // Handles every event already sent; `until`, when given, is offered
    // each event after its handling and ends the intake by answering true.
    bool take_in_events(const std::function<bool(const XEvent&)>& until = nullptr) {
        // The round trip brings in everything the server sent before its answer, so the loop below
        // sees all that had happened by the time of the call.
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            // Handled before it is offered, so whoever waits for an event finds changes_ and
            // served_ already up to date. When the wait ends early, later events stay queued for
            // the next intake.
            handle(event);
            if (until && until(event)) return true;
        }
        return false;
    }

    // Waits up to `limit` for an event `until` accepts, serving meanwhile.
    bool wait_for(const std::function<bool(const XEvent&)>& until, std::chrono::milliseconds limit) {
        // One deadline covers the whole wait, so unrelated events can't stretch it. The events are
        // looked at before the time, so one that has already come is accepted even when the limit
        // is used up.
        const auto deadline = Clock::now() + limit;
        for (;;) {
            if (take_in_events(until)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            // Polling is right only with Xlib's own queue empty: an event already read into it no
            // longer makes the connection readable.
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }

    void handle(const XEvent& event) {
        // Extensions get their event numbers from the server at run time, so this one can't be a
        // case label below.
        if (event.type == fixes_event_ + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection == clipboard_) ++changes_;
            return;
        }
        switch (event.type) {
            case SelectionRequest: serve(event.xselectionrequest); break;
            case SelectionClear:
                // Another owner has taken over, so nobody will ask for these bytes again.
                if (event.xselectionclear.selection == clipboard_) forget_served();
                break;
            case PropertyNotify: continue_transfers(event.xproperty); break;
            default: break;
        }
    }

    // Becomes the owner serving `item`; true once the server confirmed it
    // (and its owner change is counted).
    bool own(ClipItem item) {
        // The new contents are in place before ownership is asked for, since requests can come in
        // as soon as the server grants it. The server is then asked who owns the selection,
        // because a refused claim is not reported.
        forget_served();
        served_ = std::move(item);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        if (XGetSelectionOwner(display_, clipboard_) != window_) {
            forget_served();
            return false;
        }
        // Our own change is counted before the count is answered.
        wait_for(
            [this](const XEvent& e) {
                return e.type == fixes_event_ + XFixesSelectionNotify &&
                       reinterpret_cast<const XFixesSelectionNotifyEvent&>(e).owner == window_;
            },
            kOwnerLimit);
        return true;
    }

    // Tells the requestor that the data is in the property, or, with None, that the request is
    // refused. The property must be written before this, as the requestor reads it on the notice.
    // The flush matters because the loop may go to sleep next.
    void answer(const XSelectionRequestEvent& request, Atom property) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display_;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = property;
        reply.xselection.time = request.time;
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    void serve(const XSelectionRequestEvent& request) {
        // Older clients name no property; by the ICCCM convention the target's name is used in its
        // place.
        const Atom property = request.property == None ? request.target : request.property;
        if (request.selection != clipboard_ || !served_) return answer(request, None);
        if (request.target == atom("TARGETS")) {
            // The list is built from what is served, so any other target, MULTIPLE included, is
            // refused further down. Xlib takes data of format 32 as an array of long, which is the
            // width of an Atom.
            std::vector<Atom> targets{atom("TARGETS"), atom("SAVE_TARGETS")};
            for (const auto& pair : *served_) targets.push_back(atom(pair.first.c_str()));
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
            return answer(request, property);
        }
        const std::string wanted = name_of(request.target);
        const auto found = std::find_if(served_->begin(), served_->end(),
                                        [&](const auto& pair) { return pair.first == wanted; });
        if (found == served_->end()) return answer(request, None);
        const std::vector<std::uint8_t>& bytes = found->second;
        if (bytes.size() <= chunk_) {
            XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace, bytes.data(),
                            static_cast<int>(bytes.size()));
            return answer(request, property);
        }
        // Too large for one request: INCR, one chunk per deletion of the property.
        XSelectInput(display_, request.requestor, PropertyChangeMask);
        // The size announced is a long because Xlib expects that for format 32. Property changes
        // are selected above, before the answer goes out, since the requestor may delete the
        // property the moment it hears.
        const long size = static_cast<long>(bytes.size());
        XChangeProperty(display_, request.requestor, property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        // The transfer gets its own copy of the bytes, because served_ can be replaced before the
        // last chunk is fetched.
        transfers_.push_back({request.requestor, property, request.target, bytes, 0});
        answer(request, property);
    }

    // The requestor deletes the property to ask for the next piece. With chunks of 131070, 300000
    // bytes go out as 131070, 131070, 37860 and finally 0, one for each deletion. Other property
    // changes, our own writes among them, are ignored.
    void continue_transfers(const XPropertyEvent& event) {
        if (event.state != PropertyDelete) return;
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->requestor != event.window || it->property != event.atom) continue;
            const std::size_t left = it->bytes.size() - it->sent;
            const std::size_t n = std::min(left, chunk_);
            XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                            it->bytes.data() + it->sent, static_cast<int>(n));
            XFlush(display_);
            it->sent += n;
            // The zero-length chunk ends the transfer.
            if (n == 0) transfers_.erase(it);
            return;
        }
    }

    // Reads and deletes our property; INCR transfers are followed to the end.
    std::optional<std::pair<Atom, std::vector<std::uint8_t>>> take_property(int* format_out) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Lengths here count units of four bytes, enough to take the property in a single read.
        // True deletes it once it is read, which in a large transfer is what asks the owner for
        // the next chunk.
        if (XGetWindowProperty(display_, window_, property_, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success)
            return std::nullopt;
        std::vector<std::uint8_t> bytes;
        if (type == atom("INCR")) {
            if (data) XFree(data);
            for (;;) {
                // The limit holds for each chunk, not for the whole, so a long transfer goes on as
                // long as the owner keeps sending. The new-value notice of the INCR property
                // itself came before the SelectionNotify and is already taken in, so the next one
                // is the first chunk.
                const bool more = wait_for(
                    [this](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.window == window_ &&
                               e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
                    },
                    kOwnerLimit);
                // An owner that stops midway gives no data at all; the part received is dropped.
                if (!more) return std::nullopt;
                data = nullptr;
                if (XGetWindowProperty(display_, window_, property_, 0, 0x1FFFFFFF, True, AnyPropertyType, &type,
                                       &format, &items, &after, &data) != Success)
                    return std::nullopt;
                // An empty property is the sender's sign that everything has been sent.
                if (items == 0) {
                    if (data) XFree(data);
                    break;
                }
                if (format == 8) bytes.insert(bytes.end(), data, data + items);
                if (data) XFree(data);
            }
            *format_out = 8;
            return std::make_pair(type, std::move(bytes));
        }
        *format_out = format;
        if (data && format == 8) bytes.assign(data, data + items);
        if (data && format == 32) {
            // Xlib hands over format 32 as longs, eight bytes each on 64-bit Linux. They are
            // packed to four here, so three atoms make 12 bytes, and read_snapshot() unpacks them
            // in the same step.
            const long* values = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < items; ++i) {
                const auto v = static_cast<std::uint32_t>(values[i]);
                const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
                bytes.insert(bytes.end(), p, p + 4);
            }
        }
        if (data) XFree(data);
        // No type means that the property didn't exist, which is different from one that exists
        // and is empty.
        if (type == None) return std::nullopt;
        return std::make_pair(type, std::move(bytes));
    }

    // Asks the owner for `target`; none when it refused or did not answer.
    std::optional<std::pair<Atom, std::vector<std::uint8_t>>> convert(Atom selection, Atom target, int* format,
                                                                      bool* answered) {
        // Clears away what a late answer to an earlier conversion may have left, so that it can't
        // be read as this one's.
        XDeleteProperty(display_, window_, property_);
        XConvertSelection(display_, selection, target, property_, window_, CurrentTime);
        XEvent got{};
        *answered = wait_for(
            [&](const XEvent& e) {
                if (e.type != SelectionNotify || e.xselection.requestor != window_ || e.xselection.target != target)
                    return false;
                got = e;
                return true;
            },
            kOwnerLimit);
        // The flag tells the two failures apart: false is an owner that stayed silent, true with
        // no data is one that refused or whose data didn't arrive.
        if (!*answered || got.xselection.property == None) return std::nullopt;
        return take_property(format);
    }

    // Asks the owner for its list of types, then for each type in turn. No owner gives an empty
    // snapshot, which restore() understands as a clipboard to empty. An unanswered request makes
    // it unreadable; a type that is offered but not delivered makes it not saved, so that no
    // snapshot passes for complete when a type was refused.
    quorvane_support::Result<Snapshot, PasteFailure> read_snapshot() {
        take_in_events();
        const Window owner = XGetSelectionOwner(display_, clipboard_);
        if (owner == None) return Snapshot{};
        // Our own contents are copied directly, with the bytes left out if they are concealed.
        if (owner == window_) return served_ ? conceal(Snapshot{*served_}) : Snapshot{};
        int format = 0;
        bool answered = false;
        auto targets = convert(clipboard_, atom("TARGETS"), &format, &answered);
        if (!targets || format != 32) return fail(PasteFailure::unreadable());
        std::vector<Atom> types;
        // The condition leaves off an incomplete last group: 10 bytes give two atoms.
        for (std::size_t i = 0; i + 4 <= targets->second.size(); i += 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, targets->second.data() + i, 4);
            types.push_back(static_cast<Atom>(v));
        }
        ClipItem item;
        std::vector<std::string> names;
        for (Atom type : types) {
            std::string name = name_of(type);
            const bool meta = std::any_of(std::begin(kMetaTargets), std::end(kMetaTargets),
                                          [&](const char* m) { return name == m; });
            // Names are kept once each and in the owner's order, so a type listed twice is asked
            // for once.
            if (!meta && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
        if (names.empty()) return fail(PasteFailure::not_saved());
        // Concealed contents are never asked for: the snapshot lists the type names with empty
        // data.
        if (std::find(names.begin(), names.end(), kConcealedType) != names.end()) {
            for (const std::string& name : names) item.emplace_back(name, std::vector<std::uint8_t>{});
            return Snapshot{item};
        }
        for (const std::string& name : names) {
            auto data = convert(clipboard_, atom(name.c_str()), &format, &answered);
            if (!answered) return fail(PasteFailure::unreadable());
            if (!data) return fail(PasteFailure::not_saved());
            // Only byte data is kept: what a paste reads is bytes.
            if (format != 8) continue;
            item.emplace_back(name, std::move(data->second));
        }
        if (item.empty()) return fail(PasteFailure::not_saved());
        return Snapshot{item};
    }

    // Works on its own copy, so clearing the bytes here leaves served_ whole. The names stay, so
    // that a reader can still tell the contents were concealed.
    static Snapshot conceal(Snapshot saved) {
        for (ClipItem& item : saved) {
            const bool concealed = std::any_of(item.begin(), item.end(),
                                               [](const auto& pair) { return pair.first == kConcealedType; });
            if (!concealed) continue;
            for (auto& pair : item) pair.second.clear();
            return Snapshot{item};
        }
        return saved;
    }

    // The ICCCM request to a clipboard manager to keep what we own; what is
    // concealed (dictated text, a recovery code) is never kept.
    void hand_to_manager() {
        take_in_events();
        // Contents another program has since replaced are no longer ours to hand over.
        if (!served_ || XGetSelectionOwner(display_, clipboard_) != window_) return;
        if (std::any_of(served_->begin(), served_->end(),
                        [](const auto& pair) { return pair.first == kConcealedType; }))
            return;
        const Atom manager = atom("CLIPBOARD_MANAGER");
        // Without a manager there is nobody to answer, and the wait below would run to its full
        // limit.
        if (XGetSelectionOwner(display_, manager) == None) return;
        std::vector<Atom> targets;
        for (const auto& pair : *served_) targets.push_back(atom(pair.first.c_str()));
        // The property names the types to be saved; the manager reads it and then asks for each of
        // them.
        XChangeProperty(display_, window_, property_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
        const Atom save = atom("SAVE_TARGETS");
        XConvertSelection(display_, manager, save, property_, window_, CurrentTime);
        // The manager's requests arrive during this wait and serve() answers them from within it.
        // Its closing notice ends the wait; after the limit the contents are given up without a
        // report.
        wait_for(
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.target == save;
            },
            kManagerLimit);
    }

    // One large answer under way, known by its requestor and property together. The count sent
    // never exceeds the size of bytes.
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::vector<std::uint8_t> bytes;
        std::size_t sent;
    };

    Display* display_;
    int fixes_event_;
    int wake_[2];
    Window window_ = None;
    Atom clipboard_ = None;
    Atom property_ = None;
    std::size_t chunk_ = 4096;
    // Only equality with an earlier value matters; the number itself says how many changes were
    // heard of since the board opened.
    std::uint64_t changes_ = 0;
    // Empty when this board has nothing to serve, and requests are then refused.
    std::optional<ClipItem> served_;
    std::list<Transfer> transfers_;
    // A plain bool is enough, as the board's thread both writes and reads it.
    bool stopping_ = false;
    // Guards tasks_ alone; the X state needs no lock because the board's thread keeps it to
    // itself.
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

// Without a display or XFixes there is no clipboard to reach.
class NoBoard final : public Board {
public:
    // Never moves, because no change is ever heard of.
    std::uint64_t change_count() override { return 0; }
    quorvane_support::Result<Snapshot, PasteFailure> snapshot() override { return fail(PasteFailure::unreadable()); }
    PlatformValue<std::uint64_t> put_transient(std::string_view) override {
        return fail(std::string("the clipboard refused the text"));
    }
    PlatformResult copy(std::string_view) override { return fail(std::string("the clipboard refused the text")); }
    PlatformResult post_paste(std::int32_t) override { return fail(std::string("no keyboard event source")); }
    bool restore(const Snapshot&) override { return false; }
    void hand_over() override {}
    bool clear_if(std::uint64_t) override { return false; }
};

}  // namespace

// Never null, so callers need no test of their own; what can't be done shows in the answers of the
// single methods.
std::unique_ptr<Board> make_x11_board() {
    if (auto board = X11Board::open()) return board;
    return std::make_unique<NoBoard>();
}

}  // namespace quorvane::shell::gtk
