// The carried mark of many records of one doc code at once, a few dozen ids
// a statement: what `sync_meta_rows::mark_carried` of each in turn leaves.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_meta_rows {

// Marks each record carried at `watermark` and `ms`, unless it has a time
// already; a watermark already there stays. Ids without a row are passed by.
StorageResult<void> mark_carried_many(Connection& conn, std::int64_t doc, std::span<const std::string> records,
                                      std::int64_t watermark, std::int64_t ms);

}  // namespace quorvane_storage::sync_meta_rows
