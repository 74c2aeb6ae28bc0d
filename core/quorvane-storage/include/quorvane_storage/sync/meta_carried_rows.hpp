// The carried mark of many records of one doc code at once, a few dozen ids
// a statement: what `sync_meta_rows::mark_carried` of each in turn leaves.
// Beside it, the rows a compaction read by where they lie in the table (their
// rowid, `Full::place`), read again and marked without the key's index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_storage/sync/meta_rows.hpp"

namespace quorvane_storage::sync_meta_rows {

// Marks each record carried at `watermark` and `ms`, unless it has a time
// already; a watermark already there stays. Ids without a row are passed by.
StorageResult<void> mark_carried_many(Connection& conn, std::int64_t doc, std::span<const std::string> records,
                                      std::int64_t watermark, std::int64_t ms);

// The row at `place`, whichever record it holds; none where no row lies.
StorageResult<std::optional<Full>> read_placed(Connection& conn, std::int64_t place);
// As `mark_carried_many`, of the rows at `places`; places without a row are
// passed by.
StorageResult<void> mark_carried_placed(Connection& conn, std::span<const std::int64_t> places,
                                        std::int64_t watermark, std::int64_t ms);

}  // namespace quorvane_storage::sync_meta_rows
