// Handing an outside link to the system: only https: and mailto: links, and
// only ones that cannot be mistaken for more than one argument or carry
// invisible characters.
#pragma once

#include <string>
#include <string_view>

#include "quorvane_support/result.hpp"
#include "shell/platform.hpp"

namespace quorvane::shell {

inline constexpr const char* kRefuseLink = "refusing to open anything but an https: or mailto: link";

// True when the link is not empty and holds no Unicode white space, no
// control character (U+0000..U+001F, U+007F..U+009F) and no double quote.
bool launchable(std::string_view link);

// The body of "open_external": the message of the InvalidArgument for `url`
// on failure (the refusal, or "could not open that link: " and the reason).
quorvane_support::Result<void, std::string> open_external(Platform& platform, std::string_view url);

}  // namespace quorvane::shell
