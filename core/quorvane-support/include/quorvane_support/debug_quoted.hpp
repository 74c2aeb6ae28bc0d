// The one writer of a value quoted into a message, as a debugging print
// shows a string: double quotes, with quotes, backslashes and control
// characters (C0, DEL and C1) escaped ("\"Mars/X\" is not an IANA zone");
// an ill-formed sequence is written as U+FFFD. At most the first
// `utf8::quote_limit` characters are quoted, then "…" inside the quotes: a
// message never grows with the value it names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_support {

std::string debug_quoted(std::string_view text);

// The same with another limit, for texts of this program's own that a
// message quotes whole.
std::string debug_quoted(std::string_view text, std::size_t max_characters);

}  // namespace quorvane_support
