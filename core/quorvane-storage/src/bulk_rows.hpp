// The pieces of the many-row write that the batched bulk write shares.
#pragma once

#include <cstdint>
#include <span>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::repository::detail {

// The page cache a large write runs with, in KiB: the rows, the indexes of
// "entry" and the full-text segments being merged stay in memory rather than
// being spilled to the journal and read back.
inline constexpr std::int64_t kWideCacheKib = 32 * 1024;

// `upsert_many` of the rows at the connection's own cache size, answering
// how many rows the move into "entry" inserted or changed.
StorageResult<std::int64_t> upsert_rows(Connection& conn, std::span<const Entry> entries);

// The connection's cache size as PRAGMA cache_size answers it (negative:
// KiB, positive: pages), and setting it.
StorageResult<std::int64_t> cache_size(Connection& conn);
StorageResult<void> set_cache_size(Connection& conn, std::int64_t size);

}  // namespace quorvane_storage::repository::detail
