// The notebook file's version as one connection reads it, for what a caller
// keeps of its reads (derived data valid while the file is unchanged).
#pragma once

#include <cstdint>
#include <optional>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

// Answered only inside a read transaction (a deferred BEGIN that has not read
// yet starts reading here). Outside a transaction, or in a write transaction
// that may yet roll back, none: nothing read then may be kept.
std::optional<std::uint32_t> read_version(Connection& conn);

}  // namespace quorvane_storage
