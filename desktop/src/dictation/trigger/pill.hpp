// Showing and hiding the dictation pill for its page: 360 wide and between
// 56 and 140 tall, at the bottom of the screen under the pointer, shown
// without taking the keyboard (the pill is a notice that never accepts
// focus).
#pragma once

#include <string>

#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::dictation::trigger {

inline constexpr double kPillWidth = 360;
inline constexpr double kPillMinHeight = 56;
inline constexpr double kPillMaxHeight = 140;

// The height the pill takes for the one its page asked; not a number gives
// the smallest.
double pill_height(double asked);

// Without a pill window both succeed and do nothing. Showing posts the
// work to the loop and fails only when it cannot be posted.
shell::PlatformResult show_pill(shell::Platform& platform, double asked_height);
shell::PlatformResult hide_pill(shell::Platform& platform);

}  // namespace quorvane::dictation::trigger
