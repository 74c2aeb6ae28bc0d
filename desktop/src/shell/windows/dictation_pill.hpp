// The dictation pill window: a small notice over whatever application has
// the keyboard, created hidden. Its placement and the trigger come with
// dictation.
#pragma once

#include "shell/windows/quick_capture.hpp"

namespace quorvane::shell {

WindowSpec dictation_pill_spec();

// How far above the bottom of the work area the pill sits.
inline constexpr double kPillBottomMargin = 28;

// Builds the pill once and makes it a notice panel. A failed conversion
// leaves a plain window that lets clicks through, and logs
// "dictation"/"pill_stays_plain_window". An existing pill is left as it is.
ShellResult create_dictation_pill(Platform& platform);

}  // namespace quorvane::shell
