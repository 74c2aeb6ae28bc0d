#include "shell/windows/main_window.hpp"

#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "panics/panics.hpp"
#include "shell/notifications.hpp"
#include "shell/windows/labels.hpp"
#include "shell/windows/notebook_presence.hpp"
#include "shell/windows/shell_state.hpp"

namespace quorvane::shell {

void show_main(Platform& platform) {
    if (!platform.has_window(kMain)) return;
    (void)platform.show(kMain);
    (void)platform.unminimize(kMain);
    (void)platform.focus(kMain);
}

namespace {

constexpr const char* kStillRunning = "Quorvane is still running";
constexpr const char* kMinimisedInstead =
    "This desktop shows no tray icon, so closing the window minimises it: it stays in the task "
    "bar and reminders still ring. To quit, press Ctrl+Q in the window.";

// Said once, off the event loop: the notification server may take its whole
// call limit to answer.
void tell_minimised_instead(Platform& platform) {
    panics::spawn_named("quorvane-close-notice", [&platform] {
        const NoticeAnswer answer = platform.notifications().notify({kStillRunning, kMinimisedInstead, true});
        if (answer.kind != NoticeAnswer::Kind::Posted)
            diag::info("shell", "close_notice_not_shown", {{"error", diag::Value::error(answer.error)}});
    }).detach();
}

}  // namespace

void on_window_event(AppHandle& app, std::string_view label, WindowEvent& event) {
    if (label != kMain || event.kind != WindowEvent::Kind::CloseRequested) return;
    // With the notebook closed there is nothing to save: the window closes.
    if (notebook_closed(app.states())) return;
    event.prevent_close = true;
    (void)app.platform().emit("app:flush", Target::all(), "null");
    if (app.platform().menus().tray_shown()) {
        (void)app.platform().hide(kMain);
        return;
    }
    // A hidden window with no tray icon could only be had back by starting
    // the program again: it is minimised instead, and keeps running.
    (void)app.platform().minimize(kMain);
    diag::info("shell", "main_minimised_without_tray");
    auto shell = app.states().get<ShellState>();
    if (shell && shell->first_close_without_tray()) tell_minimised_instead(app.platform());
}

void keep_reachable_after_hidden_start(Platform& platform) {
    if (!platform.has_window(kMain) || platform.menus().tray_shown()) return;
    (void)platform.show_minimized(kMain);
    diag::info("shell", "main_minimised_at_start_without_tray");
}

void show_main_settings(Platform& platform, std::string_view page) {
    show_main(platform);
    const std::string payload = nlohmann::json(std::string(page)).dump(-1, ' ', false,
                                                                      nlohmann::json::error_handler_t::replace);
    (void)platform.emit("voice:open-settings", Target::window(kMain), payload);
}

}  // namespace quorvane::shell
