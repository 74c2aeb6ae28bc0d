// What the page posts over the window's script message channel: one object
// {"name": TEXT, "args": VALUE}, "args" optional. The text comes from the
// page, so it is read strictly and with bounded nesting: the arguments are
// written out again (a recursive walk) before the command layer sees them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::shell {

struct PageMessage {
    std::string command;
    std::string args_json;  // "{}" when the message carries none
};

// Refuses (nullopt) text that is not well-formed JSON, nests too deeply, is
// not an object, or names no command.
std::optional<PageMessage> read_page_message(std::string_view json);

}  // namespace quorvane::shell
