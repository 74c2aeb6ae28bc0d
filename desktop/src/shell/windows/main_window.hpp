// The main window: bringing it forward, and closing it as hiding (or, with
// no tray, minimising) while the notebook is open (the page first saves
// what it holds).
#pragma once

#include <string_view>

#include "shell/windows/app.hpp"

namespace quorvane::shell {

// Show, unminimise and focus "main", in that order; each failure is ignored
// and none stops the next. Nothing happens without a main window.
void show_main(Platform& platform);

// The shell's share of the window-event hook: a close request of "main"
// while the notebook is open is refused, "app:flush" goes to every window
// and the window is hidden, or, with no tray icon to lead back to it,
// minimised (the first such close says so once). Every close road raises
// this request: the window manager's and the page's own close button.
// Everything else is left to the desktop.
void on_window_event(AppHandle& app, std::string_view label, WindowEvent& event);

// After a start that left "main" hidden (a start at login): with no tray
// icon to lead back to it, the window is shown minimised instead, in the
// task bar where a person finds it.
void keep_reachable_after_hidden_start(Platform& platform);

// "show_main_settings" {page}: show main, then "voice:open-settings" with
// the page name to "main" only.
void show_main_settings(Platform& platform, std::string_view page);

}  // namespace quorvane::shell
