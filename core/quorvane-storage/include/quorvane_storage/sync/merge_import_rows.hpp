// The statements on "sync_merge_import", what a merge into an account still
// has to import after its switch committed: one row per step in the order
// the steps go in, and "sync_merge_import_head", the one row of what every
// step shares. Both go when the last step is in, and with the sync tables.
// Columns come back as stored; the sync library decodes them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_merge_import_rows {

struct StepRow {
    std::int64_t seq = 0;
    std::int64_t kind = 0;  // as the sync library numbers them
    std::int64_t doc_type = 0;
    std::string record_id;
    std::int64_t at_ms = 0;
    std::int64_t selector = 0;
    std::int64_t base_hlc = 0;
    std::int64_t created_ms = 0;
    std::int64_t hlc = 0;
    std::optional<Bytes> body;
    bool done = false;
    std::int64_t own_hlc = 0;  // the clock value the step's op took, 0 for none
};

struct HeadRow {
    std::int64_t now_ms = 0;
    std::int64_t started_hlc = 0;
    bool was_behind = false;
    // The clock value every listed step's op stays below; 0 in a list an
    // earlier layout wrote, which has no such column.
    std::int64_t ceiling_hlc = 0;
};

// CREATE TABLE (both), the head written; fails when either exists.
StorageResult<void> create(Connection& conn, const HeadRow& head);
// Appends the steps, `seq` taken from each.
StorageResult<void> append(Connection& conn, std::span<const StepRow> steps);
// Whether the list exists.
StorageResult<bool> waits(Connection& conn);
StorageResult<std::optional<HeadRow>> head(Connection& conn);
// Up to `limit` steps not done, after `after` in order.
StorageResult<std::vector<StepRow>> next(Connection& conn, std::int64_t after, std::int64_t limit);
// Every step done, in order.
StorageResult<std::vector<StepRow>> done(Connection& conn);
StorageResult<void> mark_done(Connection& conn, std::int64_t seq, std::int64_t own_hlc);
// DROP TABLE IF EXISTS (both).
StorageResult<void> drop(Connection& conn);

}  // namespace quorvane_storage::sync_merge_import_rows
