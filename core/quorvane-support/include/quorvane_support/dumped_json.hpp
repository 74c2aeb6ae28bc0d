// JSON text written as nlohmann's compact dump writes it with non-ASCII
// kept, for writers that build a document's bytes without building its tree.
#pragma once

#include <string>
#include <string_view>

namespace quorvane_support::json {

// `text` as a string the dump writes it: quote, backslash and the control
// characters below U+0020 escaped, everything else as its own bytes. False,
// with nothing useful written, when the text is not UTF-8: the dump then
// gives an error or replaces what does not read.
bool append_dumped_string(std::string& out, std::string_view text);

}  // namespace quorvane_support::json
