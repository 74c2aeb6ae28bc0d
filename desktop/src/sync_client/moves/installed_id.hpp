// Which sync identity the notebook's installed sync state has: the device id
// of its sync cursor, "none" when the notebook has no sync tables or tables
// without a cursor, and nothing when it can't be told (the probe failed or
// the tables are of a layout this version can't read). A probe failure is not
// logged; it only leaves the answer empty.
#pragma once

#include <optional>
#include <string>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane::state {
class NotebookState;
}

namespace quorvane::sync_client::moves {

inline constexpr const char* kNoIdentity = "none";

std::optional<std::string> installed_id_on(quorvane_storage::Connection& conn);
// One probe inside a read on the reader, or on the writer under its lock
// when there is no reader or it can't begin.
std::optional<std::string> installed_id(state::NotebookState& notebook);

}  // namespace quorvane::sync_client::moves
