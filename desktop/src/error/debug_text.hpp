// The debug rendering of a text the user or the page supplied, used wherever
// a message quotes it: double quotes, with quotes, backslashes and control
// characters escaped ("\"Mars/X\" is not an IANA zone").
#pragma once

#include <string>
#include <string_view>

namespace quorvane::error {

std::string debug_quoted(std::string_view text);

}  // namespace quorvane::error
