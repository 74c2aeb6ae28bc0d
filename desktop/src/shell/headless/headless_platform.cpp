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
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
}  // namespace

void HeadlessPlatform::record(std::string line) {
    calls_.push_back(std::move(line));
}

PlatformResult HeadlessPlatform::create_window(const WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    record("create " + spec.label);
    if (std::find(refused_windows_.begin(), refused_windows_.end(), spec.label) != refused_windows_.end())
        return fail("the desktop refused the window " + spec.label);
    if (windows_.count(spec.label)) return fail("a window labelled " + spec.label + " already exists");
    WindowRecord w;
    w.spec = spec;
    w.visible = spec.visible;
    w.focused = spec.visible && spec.focused;
    w.size = spec.inner;
    windows_.emplace(spec.label, std::move(w));
    window_order_.push_back(spec.label);
    return {};
}

bool HeadlessPlatform::has_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    return windows_.find(label) != windows_.end();
}

std::vector<std::string> HeadlessPlatform::window_labels() {
    std::lock_guard lock(mutex_);
    return window_order_;
}

#define QV_WINDOW_OR_FAIL(verb)                                   \
    std::lock_guard lock(mutex_);                                 \
    record(std::string(verb) + " " + std::string(label));         \
    auto found = windows_.find(label);                            \
    if (found == windows_.end()) return fail(missing(label));     \
    WindowRecord& w = found->second

PlatformResult HeadlessPlatform::show(std::string_view label) {
    QV_WINDOW_OR_FAIL("show");
    w.visible = true;
    return {};
}

PlatformResult HeadlessPlatform::hide(std::string_view label) {
    QV_WINDOW_OR_FAIL("hide");
    w.visible = false;
    w.focused = false;
    return {};
}

PlatformResult HeadlessPlatform::unminimize(std::string_view label) {
    QV_WINDOW_OR_FAIL("unminimize");
    w.minimized = false;
    return {};
}

PlatformResult HeadlessPlatform::focus(std::string_view label) {
    QV_WINDOW_OR_FAIL("focus");
    for (auto& [_, other] : windows_) other.focused = false;
    w.focused = true;
    return {};
}

PlatformValue<bool> HeadlessPlatform::is_visible(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail(missing(label));
    return found->second.visible;
}

PlatformValue<Position> HeadlessPlatform::outer_position(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail(missing(label));
    return found->second.position;
}

PlatformResult HeadlessPlatform::set_size(std::string_view label, Size inner) {
    QV_WINDOW_OR_FAIL("size");
    calls_.back() += " " + number(inner.width) + "x" + number(inner.height);
    w.size = inner;
    return {};
}

PlatformResult HeadlessPlatform::set_position(std::string_view label, Position outer) {
    QV_WINDOW_OR_FAIL("move");
    calls_.back() += " " + number(outer.x) + "," + number(outer.y);
    w.position = outer;
    return {};
}

PlatformResult HeadlessPlatform::make_floating_panel(std::string_view label) {
    QV_WINDOW_OR_FAIL("panel");
    if (refuse_panels_) return fail(std::string("the desktop has no floating panels"));
    w.panel = true;
    return {};
}

PlatformResult HeadlessPlatform::make_notice_panel(std::string_view label) {
    QV_WINDOW_OR_FAIL("notice panel");
    if (refuse_panels_) return fail(std::string("the desktop has no floating panels"));
    w.panel = true;
    w.notice = true;
    return {};
}

PlatformResult HeadlessPlatform::ignore_pointer(std::string_view label) {
    QV_WINDOW_OR_FAIL("ignore pointer");
    w.ignores_pointer = true;
    return {};
}

PlatformResult HeadlessPlatform::show_notice(std::string_view label, Size inner, double) {
    QV_WINDOW_OR_FAIL("notice");
    calls_.back() += " " + number(inner.width) + "x" + number(inner.height);
    if (!w.visible) w.position = {};
    w.size = inner;
    w.visible = true;
    return {};
}

PlatformResult HeadlessPlatform::on_page_load(std::string_view label, std::function<void()> handler) {
    QV_WINDOW_OR_FAIL("page load hook");
    (void)w;
    page_loads_.insert_or_assign(std::string(label), std::move(handler));
    return {};
}

PlatformResult HeadlessPlatform::bring_forward(std::string_view label) {
    QV_WINDOW_OR_FAIL("forward");
    for (auto& [_, other] : windows_) other.focused = false;
    w.visible = true;
    w.focused = true;
    return {};
}

#undef QV_WINDOW_OR_FAIL

PlatformResult HeadlessPlatform::emit(std::string_view event, const Target& target,
                                      std::string payload_json) {
    std::vector<EventListener> listeners;
    std::vector<EmitObserver> observers;
    std::vector<std::string> reached;
    {
        std::lock_guard lock(mutex_);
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

bool HeadlessPlatform::page_connected(std::string_view label) {
    PagePresence presence;
    {
        std::lock_guard lock(mutex_);
        presence = page_presence_;
    }
    return !presence || presence(label);
}

void HeadlessPlatform::set_page_presence(PagePresence presence) {
    std::lock_guard lock(mutex_);
    page_presence_ = std::move(presence);
}

void HeadlessPlatform::post(std::function<void()> task) {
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

bool HeadlessPlatform::on_loop_thread() const {
    return std::this_thread::get_id() == loop_thread_;
}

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
        done_cv.notify_all();
    });
    std::unique_lock lock(done_mutex);
    // The loop may stop before running the task; never wait past that.
    while (!done) {
        if (done_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) break;
        std::lock_guard loop_lock(loop_mutex_);
        if (stopping_ && tasks_.empty()) break;
    }
}

void HeadlessPlatform::exit_now(bool restart, int code) {
    {
        std::lock_guard lock(mutex_);
        record(restart ? "restart" : "exit " + std::to_string(code));
    }
    announce_exit(hooks_, code);
    std::lock_guard lock(loop_mutex_);
    restart_ = restart_ || restart;
    exit_code_ = code;
    stopping_ = true;
    loop_wake_.notify_all();
}

void HeadlessPlatform::request_exit(int code) {
    post([this, code] {
        if (exit_allowed(hooks_, code)) exit_now(false, code);
    });
}

void HeadlessPlatform::request_restart() {
    post([this] { exit_now(true, 0); });
}

int HeadlessPlatform::run(Hooks hooks) {
    {
        std::lock_guard lock(loop_mutex_);
        hooks_ = std::move(hooks);
        running_ = true;
        loop_thread_ = std::this_thread::get_id();
    }
    if (hooks_.setup) {
        auto ready = hooks_.setup();
        if (!ready) {
            std::fprintf(stderr, "quorvane: the set-up step failed: %s\n", ready.error().c_str());
            std::lock_guard lock(loop_mutex_);
            stopping_ = true;
            return 1;
        }
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(loop_mutex_);
            loop_wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            if (stopping_) {
                tasks_.clear();  // nothing runs after the exit event
                break;
            }
        }
        task();
    }
    std::lock_guard lock(loop_mutex_);
    return exit_code_;
}

PlatformResult HeadlessPlatform::open_uri(std::string_view uri) {
    std::lock_guard lock(mutex_);
    record("open " + std::string(uri));
    if (refuse_uris_) return fail(*refuse_uris_);
    return {};
}

std::optional<std::string> HeadlessPlatform::save_dialog(const std::string& title, const std::string&,
                                                         const std::vector<std::string>&, const std::string&) {
    std::lock_guard lock(mutex_);
    record("dialog save " + title);
    return std::nullopt;
}

std::optional<std::string> HeadlessPlatform::open_dialog(const std::string& title, const std::string&,
                                                         const std::vector<std::string>&) {
    std::lock_guard lock(mutex_);
    record("dialog open " + title);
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

bool HeadlessPlatform::restart_requested() const {
    std::lock_guard lock(loop_mutex_);
    return restart_;
}

bool HeadlessPlatform::running() const {
    std::lock_guard lock(loop_mutex_);
    return running_ && !stopping_;
}

void HeadlessPlatform::set_hooks(Hooks hooks) {
    std::lock_guard lock(loop_mutex_);
    hooks_ = std::move(hooks);
}

void HeadlessPlatform::listen(EventListener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void HeadlessPlatform::observe_emits(EmitObserver observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

void HeadlessPlatform::call_from_page(PageCall call) {
    // A page's call is delivered on the thread that received it, as the
    // desktop backend's message handler does on its own thread.
    std::function<void(PageCall)> command;
    {
        std::lock_guard lock(loop_mutex_);
        command = hooks_.command;
    }
    if (command) {
        command(std::move(call));
    } else if (call.reply) {
        call.reply(false, "\"no command handler\"");
    }
}

WindowEvent HeadlessPlatform::user_closes(std::string_view label) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::CloseRequested;
    const std::string name(label);
    on_loop([&] {
        if (hooks_.window_event) hooks_.window_event(name, ev);
        if (!ev.prevent_close) {
            std::lock_guard lock(mutex_);
            record("closed " + name);
            windows_.erase(name);
            window_order_.erase(std::remove(window_order_.begin(), window_order_.end(), name),
                                window_order_.end());
        }
    });
    return ev;
}

void HeadlessPlatform::user_focuses(std::string_view label, bool gained) {
    WindowEvent ev;
    ev.kind = WindowEvent::Kind::Focus;
    ev.focused = gained;
    const std::string name(label);
    on_loop([&] {
        if (hooks_.window_event) hooks_.window_event(name, ev);
    });
}

void HeadlessPlatform::user_reopens() {
    on_loop([&] {
        RunEvent ev;
        ev.kind = RunEvent::Kind::Reopen;
        if (hooks_.run_event) hooks_.run_event(ev);
    });
}

void HeadlessPlatform::refuse_windows(std::vector<std::string> labels) {
    std::lock_guard lock(mutex_);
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

KeychainValue<std::optional<KeychainBytes>> HeadlessPlatform::keychain_get(std::string_view service,
                                                                          std::string_view account) {
    {
        std::lock_guard lock(mutex_);
        record("keychain get " + std::string(service) + " " + std::string(account));
    }
    return keychain_.get(service, account);
}

KeychainValue<void> HeadlessPlatform::keychain_set(std::string_view service, std::string_view account,
                                                   std::span<const std::uint8_t> value) {
    {
        std::lock_guard lock(mutex_);
        record("keychain set " + std::string(service) + " " + std::string(account));
    }
    return keychain_.set(service, account, value);
}

KeychainValue<void> HeadlessPlatform::keychain_delete(std::string_view service, std::string_view account) {
    {
        std::lock_guard lock(mutex_);
        record("keychain delete " + std::string(service) + " " + std::string(account));
    }
    return keychain_.remove(service, account);
}

Notifications& HeadlessPlatform::notifications() {
    if (notifications_) return *notifications_;
    return recorded_notifications_;
}

void HeadlessPlatform::use_notifications(std::unique_ptr<Notifications> service) {
    notifications_ = std::move(service);
}

}  // namespace quorvane::shell::headless
