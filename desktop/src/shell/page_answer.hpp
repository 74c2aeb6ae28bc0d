// The one shape of every answer the page receives over either transport:
// {"ok": value} or {"error": error} (a BridgeError object, or a plain string
// for the shell's own failures).
#pragma once

#include <string>
#include <string_view>

namespace quorvane::shell {

inline std::string answer_object(bool ok, std::string_view json) {
    std::string text = ok ? "{\"ok\":" : "{\"error\":";
    text += json;
    text += '}';
    return text;
}

// The page's window metadata: its label and the platform's capabilities.
std::string window_metadata(std::string_view label);

}  // namespace quorvane::shell
