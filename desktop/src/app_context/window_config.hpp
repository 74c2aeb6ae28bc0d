// The one window the shell creates from configuration: the main window. The
// quick-capture window and the dictation pill are made by the shell's own
// code and load the same page.
#pragma once

#include <string_view>

namespace quorvane::app_context {

struct LogicalSize {
    int width = 0;
    int height = 0;
};

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Quorvane";
    std::string_view url = "index.html";  // of the application's own origin
    LogicalSize inner_size{1100, 720};
    LogicalSize min_inner_size{760, 560};  // no maximum; no position: the system places it
    bool centered = false;
    bool create_at_start = true;
    bool visible = false;  // shown, or left hidden for a launch at login, by the start-up step
    bool overlay_title_bar = true;  // the page extends under the title bar
    bool hidden_title = true;
    // The page draws the one title bar and, off macOS, the window's controls:
    // a system frame would be a second bar with a second set of buttons.
    bool decorations = false;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;  // the shell turns closing into hiding
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool transparent = false;
    bool drag_drop = true;
    bool zoom_hotkeys = false;  // the page implements zoom itself
    bool link_previews = true;
    bool scripts = true;
};

inline constexpr WindowConfig kMainWindow{};

}  // namespace quorvane::app_context
