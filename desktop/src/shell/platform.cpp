/*
 * Carries the steps every backend shares, between the public calls, the hooks and the `_impl`
 * methods. Window queries read one state snapshot and pick a field from it, while window changes
 * are packed into a WindowChange. Exits and restarts are posted as tasks and meet in `finish`,
 * which raises the exit event, records the result and stops the loop. `run` installs the hooks
 * before the loop starts and returns the status left in `exit_code_`.
 */
#include "shell/platform.hpp"

#include <algorithm>
#include <cstdio>

namespace quorvane::shell {

bool Platform::has_window(std::string_view label) {
    const auto labels = window_labels_impl();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

PlatformValue<bool> Platform::is_visible(std::string_view label) {
    auto state = window_state_impl(label);
    // An unreadable state is passed on as an error, so a caller can tell it from a window that is
    // merely hidden.
    if (!state) return quorvane_support::fail(std::move(state).error());
    return state->visible;
}

PlatformValue<bool> Platform::is_maximized(std::string_view label) {
    auto state = window_state_impl(label);
    if (!state) return quorvane_support::fail(std::move(state).error());
    return state->maximized;
}

PlatformValue<Position> Platform::outer_position(std::string_view label) {
    auto state = window_state_impl(label);
    if (!state) return quorvane_support::fail(std::move(state).error());
    return state->outer;
}

PlatformResult Platform::set_size(std::string_view label, Size inner) {
    auto change = WindowChange::of(WindowChange::Kind::Resize);
    change.size = inner;
    return change_window_impl(label, change);
}

PlatformResult Platform::set_position(std::string_view label, Position outer) {
    auto change = WindowChange::of(WindowChange::Kind::Move);
    change.position = outer;
    return change_window_impl(label, change);
}

PlatformResult Platform::show_notice(std::string_view label, Size inner, double bottom_margin) {
    auto change = WindowChange::of(WindowChange::Kind::ShowNotice);
    change.size = inner;
    change.bottom_margin = bottom_margin;
    return change_window_impl(label, change);
}

void Platform::request_exit(int code) {
    // Posting returns at once, so the caller cannot learn here whether the hook held the exit
    // back. With code 3 and no objection, the hook sees ExitRequested(3), then Exit(3), and `run`
    // answers 3.
    post([this, code] {
        RunEvent event;
        event.kind = RunEvent::Kind::ExitRequested;
        event.code = code;
        run_event(event);
        if (!event.prevent_exit) finish(false, code);
    });
}

void Platform::request_restart() {
    // No ExitRequested is raised on this path, so the hook cannot hold a restart back.
    post([this] { finish(true, 0); });
}

// The exit event comes first, while everything it may reach still runs;
// the loop ends after it.
void Platform::finish(bool restart, int code) {
    RunEvent event;
    event.kind = RunEvent::Kind::Exit;
    event.code = code;
    run_event(event);
    // Both results are stored before the loop is stopped, because they are read once `run` has
    // returned.
    if (restart) restart_ = true;
    exit_code_ = code;
    stop_loop_impl(restart, code);
}

int Platform::run(Hooks hooks) {
    set_hooks(std::move(hooks));
    // Reset before the loop starts, so that a status set by `set_up` or `finish` is the one
    // returned.
    exit_code_ = 0;
    run_loop_impl([this] { set_up(); });
    return exit_code_;
}

// A failed set-up ends the loop without the exit event: nothing it would
// reach was built.
void Platform::set_up() {
    if (!hooks_.setup) return;
    if (auto ready = hooks_.setup(); !ready) {
        std::fprintf(stderr, "quorvane: the set-up step failed: %s\n", ready.error().c_str());
        exit_code_ = 1;
        stop_loop_impl(false, 1);
    }
}

bool Platform::restart_requested() const { return restart_; }

void Platform::window_event(std::string_view label, WindowEvent& event) {
    if (hooks_.window_event) hooks_.window_event(label, event);
}

void Platform::run_event(RunEvent& event) {
    if (hooks_.run_event) hooks_.run_event(event);
}

void Platform::page_call(PageCall call) {
    std::function<void(PageCall)> command;
    {
        // The lock covers only the copy. The handler runs outside it, so a slow command does not
        // block other page calls or `set_hooks`.
        std::lock_guard lock(hooks_mutex_);
        command = hooks_.command;
    }
    if (command) {
        command(std::move(call));
    } else if (call.reply) {
        // The inner quotes belong to the text, since the reply takes JSON and a bare phrase would
        // not parse.
        call.reply(false, "\"no command handler\"");
    }
}

void Platform::set_hooks(Hooks hooks) {
    std::lock_guard lock(hooks_mutex_);
    hooks_ = std::move(hooks);
}

}  // namespace quorvane::shell
