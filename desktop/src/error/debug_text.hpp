// The debug rendering of a text the user or the page supplied, used wherever
// a message quotes it: double quotes, with quotes, backslashes and control
// characters escaped ("\"Mars/X\" is not an IANA zone"). At most the first
// 200 characters of the text are quoted, then "…" inside the quotes: a
// message never grows with the value it names. The writer is the support
// library's (quorvane_support/debug_quoted.hpp), so that the core libraries'
// messages quote the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::error {

std::string debug_quoted(std::string_view text);

// The same with another limit, for texts of this program's own that the
// debug form of an error quotes whole.
std::string debug_quoted(std::string_view text, std::size_t max_characters);

}  // namespace quorvane::error
