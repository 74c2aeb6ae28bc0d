// This device's row at the relay, as the notebook's sync cursor names it.
#pragma once

#include <optional>
#include <string>

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client {

// None when the notebook has no sync cursor, none names a relay row, or the
// cursor cannot be read.
std::optional<std::string> this_relay_row(state::NotebookState& notebook);

}  // namespace quorvane::sync_client
