// The quick-capture window: a small floating card, created hidden at start,
// shown over whatever the person is using and hidden again. It keeps a fixed
// width; the page asks for the height its content needs.
#pragma once

#include <string>

#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell {

inline constexpr double kQuickCaptureWidth = 600;
inline constexpr double kQuickCaptureHeight = 420;
inline constexpr double kQuickCaptureMinHeight = 120;

using ShellResult = quorvane_support::Result<void, std::string>;

// The window's attributes as it is built.
WindowSpec quick_capture_spec();

// Builds the window once (hidden) and makes it a floating panel; a failed
// panel conversion leaves a plain always-on-top window and logs
// "shell"/"quick_capture_stays_plain_window". Fails with the shell's text
// when the window cannot be built.
ShellResult create_quick_capture_window(Platform& platform);

// Whether the window became a floating panel.
bool is_panel();

// Shows the window in front and tells its page how it was summoned
// ("quickcapture:summon" {mode: "recording" | "compose"}).
ShellResult present(Platform& platform, bool recording);

// Hides the window and puts its size back, keeping its top-left corner.
void hide_qc(Platform& platform);

// The window exists and reports itself visible; a failure counts as hidden.
bool qc_visible(Platform& platform);

// "quick_capture_fit": while the window is shown, width 600 and the height
// clamped to 120..420, keeping the top-left corner.
ShellResult quick_capture_fit(Platform& platform, double height);

// For tests: forgets the panel flag.
void reset_panel_flag_for_tests();

}  // namespace quorvane::shell
