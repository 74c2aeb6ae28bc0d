// The small floating cards (quick capture, the dictation pill): borderless,
// transparent, kept above, out of the task bar, built hidden and never
// taking the focus when shown.
#pragma once

#include <string>

#include "diag/value.hpp"
#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell {

// A card's attributes; the caller adds what only that card has.
WindowSpec floating_card_spec(std::string label, std::string title, Size inner);

// Builds the card once and makes it a floating panel. Answers whether it
// became a panel now: false when it already existed, or when the conversion
// failed, which leaves a plain window and logs `area`/`name`. Fails with the
// platform's text when the window cannot be built.
PlatformValue<bool> create_floating_card(Platform& platform, const WindowSpec& spec, diag::Word area,
                                         diag::Word name);

}  // namespace quorvane::shell
