// The hot-key accelerator syntax: modifier names and one key joined by "+"
// ("Control+Shift+Space", "CmdOrCtrl+Q", "Alt+F4"). Names are read without
// regard to letter case. "CmdOrCtrl" (and its long form) is Control on this
// desktop; "Super" is the logo key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"

namespace quorvane::shell {

enum Modifier : std::uint8_t {
    kShift = 1 << 0,
    kControl = 1 << 1,
    kAlt = 1 << 2,
    kSuper = 1 << 3,
};

struct Accelerator {
    std::uint8_t modifiers = 0;
    // The key as an X keysym name ("space", "Up", "q", "F4", "backslash").
    std::string keysym;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Fails with a text that contains "parse" and names the offending part.
quorvane_support::Result<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace quorvane::shell
