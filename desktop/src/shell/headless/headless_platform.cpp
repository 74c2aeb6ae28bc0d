/*
 * Plays the desktop in memory: windows are records in a map, requests become lines in a call log,
 * and a task queue serves as the event loop. Requests work on the records under mutex_, while the
 * queue and its running and stopping flags have loop_mutex_ for themselves. Listeners, observers
 * and hooks are called with these locks released, because they may call back into the platform.
 * Scripted user actions go through on_loop, which runs them on the loop's thread, or on the
 * caller's when no loop is running.
 */
#include "shell/headless/headless_platform.hpp"

#include <algorithm>
#include <cstdio>

namespace quorvane::shell::headless {

using quorvane_support::fail;

namespace {
std::string missing(std::string_view label) {
    return "no window labelled " + std::string(label);
}
std::string number(double v) {
    char buffer[32];
    // %g drops trailing zeros and keeps six significant digits: 640.0 becomes 640 and 12.5 stays
    // 12.5.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
}  // namespace

// Takes no lock itself: callers hold mutex_, which guards calls_.
void HeadlessPlatform::record(std::string line) {
    calls_.push_back(std::move(line));
}

// The base class is built before the members, so each door is a lambda that looks at them only
// when called; a door must not be used while the base is still being built. Where a replacement
// service is set, it goes before the built-in one.
HeadlessPlatform::HeadlessPlatform()
    : Platform(Doors{
          [this]() -> Menus& { return *this; },
          [this]() -> HotKeys& { return *this; },
          [this]() -> ModifierSource& { return modifiers_; },
          [this]() -> Keychain& {
              if (keychain_source_) return *keychain_source_;
              return keychain_;
          },
          [this]() -> Notifications& {
              if (notifications_) return *notifications_;
              return recorded_notifications_;
          },
          [this]() -> Desk& { return recorded_desk_; },
          [this]() -> Board& { return recorded_board_; },
          [this]() -> SessionEvents& { return session_source_ ? *session_source_ : session_events_; },
          [this]() -> SessionServices& { return services_source_ ? *services_source_ : owner_check_; },
      }) {}

PlatformResult HeadlessPlatform::create_window_impl(const WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so a refused or duplicate window still shows in the log.
    record("create " + spec.label);
    if (std::find(refused_windows_.begin(), refused_windows_.end(), spec.label) != refused_windows_.end())
        return fail("the desktop refused the window " + spec.label);
    if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
    WindowRecord w;
    w.spec = spec;
    w.visible = spec.visible;
    // A window that starts hidden does not start focused, whatever its spec says.
    w.focused = spec.visible && spec.focused;
    w.size = spec.inner;
    windows_.emplace(spec.label, std::move(w));
    // The map does not keep the order of creation, so it is kept here; emits reach the pages in
    // this order. A label must enter and leave both containers together, as user_closes does.
    window_order_.push_back(spec.label);
    return {};
}

std::vector<std::string> HeadlessPlatform::window_labels_impl() {
    std::lock_guard lock(mutex_);
    return window_order_;
}

namespace {
// How a change is recorded: its verb, and the size or place it carries.
std::string change_line(const WindowChange& change, std::string_view label) {
    using Kind = WindowChange::Kind;
    // Used by the kinds that carry a size: a resize of "main" to 640 by 480 is recorded as "size
    // main 640x480".
    const std::string size = " " + number(change.size.width) + "x" + number(change.size.height);
    const std::string name(label);
    switch (change.kind) {
        case Kind::Show: return "show " + name;
        case Kind::Hide: return "hide " + name;
        case Kind::Unminimize: return "unminimize " + name;
        case Kind::Minimize: return "minimize " + name;
        case Kind::Focus: return "focus " + name;
        case Kind::BringForward: return "forward " + name;
        case Kind::Resize: return "size " + name + size;
        case Kind::Move: return "move " + name + " " + number(change.position.x) + "," + number(change.position.y);
        case Kind::FloatingPanel: return "panel " + name;
        case Kind::NoticePanel: return "notice panel " + name;
        case Kind::IgnorePointer: return "ignore pointer " + name;
        case Kind::ShowNotice: return "notice " + name + size;
        case Kind::Close: return "close " + name;
        case Kind::ShowMinimized: return "show minimized " + name;
        case Kind::Maximize: return "maximize " + name;
        case Kind::Unmaximize: return "unmaximize " + name;
        case Kind::ToggleMaximize: return "toggle maximize " + name;
        case Kind::StartMoveDrag: return "move drag " + name;
    }
    return name;
}
}  // namespace

// Most kinds change the record at once, under the lock. Close only queues a request, so its
// success means that the window existed, not that it closed: the hook may still prevent that.
PlatformResult HeadlessPlatform::change_window_impl(std::string_view label, const WindowChange& change) {
    using Kind = WindowChange::Kind;
    if (change.kind == Kind::Close) {
        {
            // This lock must be gone before the post below: with no loop running, the task runs at
            // once, and user_closes takes mutex_ itself.
            std::lock_guard lock(mutex_);
            record(change_line(change, label));
            if (!windows_.count(label)) return fail(missing(label));
        }
        // The close request reaches the hook from the loop, as a close
        // button's would.
        post([this, name = std::string(label)] { (void)user_closes(name); });
        return {};
    }
    std::lock_guard lock(mutex_);
    record(change_line(change, label));
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail(missing(label));
    WindowRecord& w = found->second;
    switch (change.kind) {
        case Kind::Show: w.visible = true; break;
        case Kind::Hide:
            w.visible = false;
            w.focused = false;
            break;
        case Kind::Unminimize: w.minimized = false; break;
        case Kind::Minimize: w.minimized = true; break;
        case Kind::Focus:
            // Cleared on all windows first, so that a single one is left focused.
            for (auto& [_, other] : windows_) other.focused = false;
            w.focused = true;
            break;
        case Kind::BringForward:
            for (auto& [_, other] : windows_) other.focused = false;
            w.visible = true;
            w.focused = true;
            break;
        case Kind::Resize: w.size = change.size; break;
        case Kind::Move: w.position = change.position; break;
        case Kind::FloatingPanel:
        case Kind::NoticePanel:
            // The attempt is already in the log, but the window's record stays unchanged.
            if (refuse_panels_) return fail(std::string("the desktop has no floating panels"));
            w.panel = true;
            if (change.kind == Kind::NoticePanel) w.notice = true;
            break;
        case Kind::IgnorePointer: w.ignores_pointer = true; break;
        case Kind::ShowNotice:
            // A hidden notice goes back to the default position when shown; one already visible
            // keeps its place and only takes the new size.
            if (!w.visible) w.position = {};
            w.size = change.size;
            w.visible = true;
            break;
        case Kind::ShowMinimized:
            w.visible = true;
            w.minimized = true;
            break;
        case Kind::Maximize: w.maximized = true; break;
        case Kind::Unmaximize: w.maximized = false; break;
        case Kind::ToggleMaximize: w.maximized = !w.maximized; break;
        // Close has returned above, and a drag changes nothing that is recorded.
        case Kind::Close:
        case Kind::StartMoveDrag: break;
    }
    return {};
}

PlatformValue<WindowState> HeadlessPlatform::window_state_impl(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail(missing(label));
    return WindowState{found->second.visible, found->second.position, found->second.maximized};
}

PlatformResult HeadlessPlatform::on_page_load_impl(std::string_view label, std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    record("page load hook " + std::string(label));
    if (windows_.find(label) == windows_.end()) return fail(missing(label));
    // One hook per label: a later one replaces the earlier.
    page_loads_.insert_or_assign(std::string(label), std::move(handler));
    return {};
}

// Takes the reached labels, listeners and observers under the lock and calls them after it, on the
// caller's thread. Each observer hears the event once, before the pages; then each reached page,
// in order of creation, is passed to each listener. An emit that reaches no window still succeeds.
PlatformResult HeadlessPlatform::emit_impl(std::string_view event, const Target& target, std::string payload_json) {
    std::vector<EventListener> listeners;
    std::vector<EmitObserver> observers;
    std::vector<std::string> reached;
    {
        std::lock_guard lock(mutex_);
        // The log shows "*" for all windows, the bare label for one window, and "!" before the
        // label for the remaining kind.
        std::string where = target.kind == Target::Kind::All      ? "*"
                            : target.kind == Target::Kind::Window ? target.label
                                                                  : "!" + target.label;
        record("emit " + std::string(event) + " " + where + " " + payload_json);
        for (const auto& label : window_order_)
            if (target.reaches(label)) reached.push_back(label);
        listeners = listeners_;
        observers = observers_;
    }
    const std::string name(event);
    for (const auto& observer : observers) observer(name, target, payload_json);
    for (const auto& label : reached)
        for (const auto& listener : listeners) listener(label, name, payload_json);
    return {};
}

bool HeadlessPlatform::page_connected_impl(std::string_view label) {
    PagePresence presence;
    {
        std::lock_guard lock(mutex_);
        presence = page_presence_;
    }
    // Without a presence function every page counts as connected.
    return !presence || presence(label);
}

void HeadlessPlatform::set_page_presence(PagePresence presence) {
    std::lock_guard lock(mutex_);
    page_presence_ = std::move(presence);
}

// The outcome depends on the loop: while it runs the task is queued, once it is stopping the task
// is dropped, and before it starts the task runs here. That last case happens after the lock is
// released, since the task may post again.
void HeadlessPlatform::post_impl(std::function<void()> task) {
    {
        std::lock_guard lock(loop_mutex_);
        if (running_ && !stopping_) {
            tasks_.push_back(std::move(task));
            loop_wake_.notify_one();
            return;
        }
        if (stopping_) return;  // the loop is gone: requests are dropped
    }
    task();  // no loop yet (tests drive the platform directly)
}

bool HeadlessPlatform::on_loop_thread_impl() const {
    return std::this_thread::get_id() == loop_thread_;
}

// Runs the task on the loop's thread and waits for it. A call from that thread runs it directly,
// because waiting there for a queued task would block the loop that has to run it. Without a
// running loop it also runs directly, even after a stop, where post would drop it.
void HeadlessPlatform::on_loop(const std::function<void()>& task) {
    bool running;
    {
        std::lock_guard lock(loop_mutex_);
        running = running_ && !stopping_;
    }
    if (!running || on_loop_thread()) {
        task();
        return;
    }
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    post([&] {
        task();
        std::lock_guard lock(done_mutex);
        done = true;
        // Notified with done_mutex held, so the waiter cannot wake and destroy the condition
        // variable in the middle of this call.
        done_cv.notify_all();
    });
    std::unique_lock lock(done_mutex);
    // The loop may stop before running the task; never wait past that.
    while (!done) {
        if (done_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
        std::lock_guard loop_lock(loop_mutex_);
        // This also ends the wait when post dropped the task because a stop came after the check
        // at the top.
        if (stopping_ && tasks_.empty()) break;
    }
}

// Only sets a flag and wakes the loop: a task in progress finishes first, and queued ones are
// discarded. The restart wish and the exit code go no further than the log, as "restart" or, for
// code 0, "exit 0".
void HeadlessPlatform::stop_loop_impl(bool restart, int code) {
    {
        std::lock_guard lock(mutex_);
        record(restart ? "restart" : "exit " + std::to_string(code));
    }
    std::lock_guard lock(loop_mutex_);
    stopping_ = true;
    loop_wake_.notify_all();
}

void HeadlessPlatform::run_loop_impl(std::function<void()> first) {
    {
        std::lock_guard lock(loop_mutex_);
        running_ = true;
        loop_thread_ = std::this_thread::get_id();
    }
    // running_ is already set, so what this call posts is queued and runs only after it returns.
    first();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(loop_mutex_);
            loop_wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            // The wait ended with nothing queued, so it was a stop.
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            if (stopping_) {
                tasks_.clear();  // nothing runs after the exit event
                break;
            }
        }
        // Runs with loop_mutex_ released, so the task can post more work or stop the loop.
        task();
    }
}

PlatformResult HeadlessPlatform::open_uri_impl(std::string_view uri) {
    std::lock_guard lock(mutex_);
    record("open " + std::string(uri));
    // The reason set by refuse_uris is the error the caller gets; the attempt is in the log either
    // way.
    if (refuse_uris_) return fail(*refuse_uris_);
    return {};
}

std::optional<std::string> HeadlessPlatform::choose_file_impl(const FileChoice& choice) {
    std::lock_guard lock(mutex_);
    record(std::string(choice.kind == FileChoice::Kind::Save ? "dialog save " : "dialog open ") + choice.title);
    // No dialog is shown, so callers take the path for no file chosen.
    return std::nullopt;
}

std::vector<std::string> HeadlessPlatform::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void HeadlessPlatform::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::optional<WindowRecord> HeadlessPlatform::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
}

bool HeadlessPlatform::running() const {
    std::lock_guard lock(loop_mutex_);
    return running_ && !stopping_;
}

void HeadlessPlatform::listen(EventListener listener) {
    std::lock_guard lock(mutex_);
    // An emit already under way works on its own copy of the list and does not reach a listener
    // added meanwhile.
    listeners_.push_back(std::move(listener));
}

void HeadlessPlatform::observe_emits(EmitObserver observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void HeadlessPlatform::call_from_page(PageCall call) {
    // A page's call is delivered on the thread that received it, as the
    // desktop backend's message handler does on its own thread.
    page_call(std::move(call));
}

// Sends the close request to the window hook and removes the window only if the hook leaves
// prevent_close unset. The event is returned so that the caller can read that decision. The label
// is not checked: an unknown one still reaches the hook and, unless prevented, the log.
WindowEvent HeadlessPlatform::user_closes(std::string_view label) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::CloseRequested;
    const std::string name(label);
    on_loop([&] {
        window_event(name, ev);
        if (!ev.prevent_close) {
            // Taken only after the hook has returned, since the hook may itself call the platform.
            std::lock_guard lock(mutex_);
            record("closed " + name);
            windows_.erase(name);
            window_order_.erase(std::remove(window_order_.begin(), window_order_.end(), name),
                                window_order_.end());
        }
    });
    return ev;
}

// Only tells the hook; the focused flag in the window's record is left as it is.
void HeadlessPlatform::user_focuses(std::string_view label, bool gained) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::Focus;
    ev.focused = gained;
    const std::string name(label);
    on_loop([&] {
        window_event(name, ev);
    });
}

void HeadlessPlatform::user_reopens() {
    on_loop([&] {
        RunEvent ev;
        ev.kind = RunEvent::Kind::Reopen;
        run_event(ev);
    });
}

void HeadlessPlatform::refuse_windows(std::vector<std::string> labels) {
    std::lock_guard lock(mutex_);
    // Replaces the whole list. Windows that already exist are not affected.
    refused_windows_ = std::move(labels);
}

void HeadlessPlatform::refuse_panels(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_panels_ = refuse;
}

void HeadlessPlatform::refuse_uris(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    refuse_uris_ = std::move(reason);
}

void HeadlessPlatform::use_notifications(std::unique_ptr<Notifications> service) {
    // Takes no lock, so the caller must see to it that no other thread is using the door. A
    // service set earlier is destroyed here, and references to it end with it; passing null brings
    // back the recorded one.
    notifications_ = std::move(service);
}

}  // namespace quorvane::shell::headless
