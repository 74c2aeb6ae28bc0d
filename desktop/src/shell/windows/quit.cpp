#include "shell/windows/quit.hpp"

#include <functional>
#include <thread>

#include "diag/log.hpp"
#include "panics/panics.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/main_window.hpp"

namespace quorvane::shell {

using Clock = std::chrono::steady_clock;
// How often a quit waiting for the page to flush looks whether it is still there.
constexpr auto kPageWatch = std::chrono::milliseconds(20);
// With no page left, the quiet spell a quit waits for after the writes in
// flight landed: long enough for a call the page sent before it went to
// reach the door, far shorter than the poll that waits out a flush's writes.
constexpr auto kNoPageQuiet = std::chrono::milliseconds(20);

namespace {
QuitState& the_state() {
    static QuitState state;
    return state;
}

// The short-lived threads of the flow hold only what they need; a thread
// that cannot start leaves the quit to the next request (or the grace
// thread's partner), which is what a refused spawn can do at quit.
void spawn_quit_thread(std::function<void()> body) {
    try {
        panics::spawn_named("quorvane-quit", std::move(body)).detach();
    } catch (const std::system_error&) {
        diag::warn("app", "quit_thread_didnt_start");
    }
}
}  // namespace

QuitState& quit_state() { return the_state(); }

void reset_quit_state_for_tests(QuitTimings timings) {
    QuitState& s = the_state();
    s.ready = false;
    // The round only moves forward, so a grace thread of an earlier quit can
    // never match a later one.
    ++s.round;
    s.code = 0;
    s.exit_pending = false;
    s.to_update = false;
    s.leaving = false;
    s.flushed = false;
    s.timings = timings;
    std::lock_guard lock(s.cause_mutex);
    s.cause.reset();
}

void note_quit_cause(diag::Word cause) {
    QuitState& s = the_state();
    std::lock_guard lock(s.cause_mutex);
    if (!s.cause) s.cause = cause.text();
}

diag::Word quit_cause() {
    QuitState& s = the_state();
    std::lock_guard lock(s.cause_mutex);
    // Only fixed words are ever stored (note_quit_cause takes a Word).
    return s.cause ? diag::Word::trusted(*s.cause) : diag::Word("system");
}

void log_requested(std::int32_t code) {
    diag::info("app", "quit_requested",
               {{"cause", diag::Value::word(quit_cause())}, {"code", diag::Value::signed_(code)}});
}

void quit_taken_back() {
    const diag::Word cause = quit_cause();
    {
        QuitState& s = the_state();
        std::lock_guard lock(s.cause_mutex);
        s.cause.reset();
    }
    diag::info("app", "quit_taken_back", {{"cause", diag::Value::word(cause)}});
}

void log_exit(bool engines_freed) {
    diag::info("app", "exit",
               {{"cause", diag::Value::word(quit_cause())}, {"engines_freed", diag::Value::flag(engines_freed)}});
}

void leave_once_written(NotebookWrites& notebook, std::chrono::nanoseconds limit, std::chrono::nanoseconds poll,
                        PageWrites page) {
    if (page == PageWrites::Answered && notebook.landed_within(std::chrono::nanoseconds(0))) return;
    const auto deadline = Clock::now() + limit;
    auto left = [&] { return std::max(std::chrono::nanoseconds(0), deadline - Clock::now()); };
    if (!notebook.landed_within(left())) return;
    for (;;) {
        const std::uint64_t begun = notebook.begun();
        std::this_thread::sleep_for(poll);
        // A write that began and ended within the poll still counts: wait
        // until a whole poll passes without a new one.
        if (notebook.landed_within(std::chrono::nanoseconds(0)) && notebook.begun() == begun) return;
        if (Clock::now() >= deadline) return;
        if (!notebook.landed_within(left())) return;
    }
}

namespace {

void take_quit_back(AppHandle& app) {
    QuitState& s = the_state();
    s.to_update = false;
    quit_taken_back();
    s.exit_pending = false;
    ++s.round;
    s.leaving = false;
    show_main(app.platform());
}

// Whether any window still has its page: only a page sends more writes
// after the quit began (its flush, and what it queued behind it).
bool any_page_left(Platform& platform) {
    for (const auto& label : platform.window_labels())
        if (platform.page_connected(label)) return true;
    return false;
}

void quit_wait(AppHandle& app) {
    QuitState& s = the_state();
    if (auto writes = notebook_writes(app.states())) {
        const auto quiet = any_page_left(app.platform()) ? s.timings.poll
                                                         : std::min<std::chrono::milliseconds>(s.timings.poll, kNoPageQuiet);
        leave_once_written(*writes, s.timings.write_limit, quiet,
                           s.flushed.load() ? PageWrites::Answered : PageWrites::MayFollow);
    }
    auto updates = app.update_installer();
    if (!s.to_update.load()) {
        if (updates) updates->install_at_quit();
        s.ready = true;
        app.request_exit(s.code.load());
        return;
    }
    auto installed = updates ? updates->install_for_restart() : quorvane_support::Result<void, std::string>();
    if (installed) {
        s.ready = true;
        app.request_restart();
    } else {
        app.platform().post([&app] { take_quit_back(app); });
    }
}

void on_exit(AppHandle& app) {
    QuitState& s = the_state();
    // First what a new launch would wait for, then the record, then the
    // bounded waits.
    app.release_at_exit();
    diag::info("app", "exiting", {{"cause", diag::Value::word(quit_cause())}});

    const std::vector<std::shared_ptr<FreedAtExit>> engines = app.freed_at_exit();
    for (auto& engine : engines) engine->close();
    for (auto& engine : engines) {
        if (!engine->freed()) {
            // Releasing takes a while: nothing of the application stays on
            // screen meanwhile.
            for (const auto& label : app.platform().window_labels()) (void)app.platform().hide(label);
            break;
        }
    }
    const auto deadline = Clock::now() + s.timings.engines;
    bool freed = true;
    for (auto& engine : engines) freed = engine->wait_closed(deadline) && freed;

    if (auto writes = notebook_writes(app.states())) {
        if (!s.ready.load() && !writes->landed_within(std::chrono::nanoseconds(0))) {
            (void)app.platform().hide(kMain);
            (void)writes->landed_within(s.timings.write_limit);
        }
        writes->close_at_exit();
    }
    log_exit(freed);
}

void on_exit_requested(AppHandle& app, RunEvent& event) {
    QuitState& s = the_state();
    if (s.ready.load() || notebook_closed(app.states())) return;
    event.prevent_exit = true;
    s.exit_pending = true;
    s.flushed = false;
    const std::uint64_t r = ++s.round;
    s.code = event.code.value_or(0);
    log_requested(s.code.load());
    // Only a page that is there can answer the flush: without one the grace
    // would only delay the quit.
    if (app.platform().has_window(kMain) && app.platform().page_connected(kMain) &&
        app.platform().emit("app:flush", Target::all(), "null")) {
        spawn_quit_thread([&app, r] {
            // A page that goes away meanwhile will not answer: the quit goes
            // on then rather than at the end of the grace.
            const auto until = Clock::now() + the_state().timings.grace;
            while (Clock::now() < until && the_state().round.load() == r && app.platform().page_connected(kMain)) {
                std::this_thread::sleep_for(kPageWatch);
            }
            if (the_state().round.load() == r) finish_quit(app);
        });
        return;
    }
    finish_quit(app);
}

}  // namespace

void finish_quit(AppHandle& app) {
    QuitState& s = the_state();
    if (s.leaving.exchange(true)) return;
    if (app.platform().has_window(kMain)) (void)app.platform().hide(kMain);
    spawn_quit_thread([&app] { quit_wait(app); });
}

void app_flush_done(AppHandle& app) {
    QuitState& s = the_state();
    if (!s.exit_pending.load()) return;
    s.flushed = true;
    finish_quit(app);
}

void quit_to_update(AppHandle& app) {
    QuitState& s = the_state();
    if (s.to_update.exchange(true)) return;
    note_quit_cause("update");
    app.request_exit(0);
}

void on_run_event(AppHandle& app, RunEvent& event) {
    switch (event.kind) {
        case RunEvent::Kind::ExitRequested: on_exit_requested(app, event); break;
        case RunEvent::Kind::Exit: on_exit(app); break;
        case RunEvent::Kind::Reopen: show_main(app.platform()); break;
    }
}

}  // namespace quorvane::shell
