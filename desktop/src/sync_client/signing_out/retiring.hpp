// The sync identity an emptying of this notebook gives up: the account its
// backup is bound to, this device's id in it and its relay row. Recorded in
// the journal before the notes go, so that the keys and the row can be taken
// care of later even after a crash.
#pragma once

#include <optional>

#include "auth/owed_parts.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane::sync_client::signing_out {

// None without a binding or a sync row, or when either cannot be read.
std::optional<auth::Retired> retiring(quorvane_storage::Connection& conn);

}  // namespace quorvane::sync_client::signing_out
