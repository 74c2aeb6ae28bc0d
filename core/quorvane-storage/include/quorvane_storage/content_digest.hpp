// A digest of what a database holds: every row of every table but the
// virtual ones (whose rows live in tables of their own, digested with the
// rest), in each table's own order. Two reads of the same content give the
// same digest; a change to any row gives another, but for a collision of
// 64-bit hashes. It reads the whole file: for the rare moment that must tell
// whether two views of a notebook differ, never for a regular path.
#pragma once

#include <cstdint>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

StorageResult<std::uint64_t> content_digest(Connection& conn);

}  // namespace quorvane_storage
