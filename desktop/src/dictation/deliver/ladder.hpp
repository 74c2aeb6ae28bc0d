// The delivery ladder: insert through the accessibility interface, else
// paste with the clipboard saved and put back, else leave the text on the
// clipboard. Nothing goes into a password field or this program's own
// windows, and every failure is an outcome, never an error.
#pragma once

#include <string_view>

#include "dictation/deliver/delivery.hpp"
#include "dictation/deliver/target.hpp"

namespace quorvane::dictation::deliver {

// The keyboard is still in the target: no secure input, no password field
// focused, the same process, and the same element (or still none).
bool still_focused(Desk& desk, const FocusTarget& target);

Delivery deliver_with(std::string_view text, const FocusTarget& target, Desk& desk);

}  // namespace quorvane::dictation::deliver
