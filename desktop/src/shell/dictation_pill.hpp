// The dictation pill window: a small floating panel at the bottom of the
// screen, created hidden. Its placement and the trigger come with dictation.
#pragma once

#include "shell/quick_capture.hpp"

namespace quorvane::shell {

WindowSpec dictation_pill_spec();

// Builds the pill once and makes it a floating panel; a failed conversion
// leaves a plain window and logs "dictation"/"pill_stays_plain_window".
ShellResult create_dictation_pill(Platform& platform);

}  // namespace quorvane::shell
