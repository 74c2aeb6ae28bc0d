// The statements on "sync_read_op": the ops this device has read from the
// relay's log, each with the log position it was read at, so that a page
// serving one of them at another position is known for what it is. Rows at
// or below a snapshot's watermark are let go once this device holds that
// snapshot's mark. Created by the first page recorded; stamps come back
// undecoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_read_op_rows {

struct ReadAt {
    Bytes op_id;  // the op's 24-byte stamp
    std::int64_t position = 0;
};

// The position each stamp was read at, in the order asked; none for a stamp
// never read (or when the table was never made).
StorageResult<std::vector<std::optional<std::int64_t>>> positions_of(Connection& conn, std::span<const Bytes> op_ids);

// Records each op at its position, replacing an earlier record of the same op.
StorageResult<void> record(Connection& conn, std::span<const ReadAt> ops);

// As `record`, answering beside each op whether a record of it was there
// before the call (an op given twice is new both times when it was new to the
// table): one statement an op, which tells the two apart as it writes.
StorageResult<std::vector<bool>> record_telling_read(Connection& conn, std::span<const ReadAt> ops);

// Lets go of every op read at or below `position`.
StorageResult<void> forget_through(Connection& conn, std::int64_t position);

// Lets go of every op.
StorageResult<void> forget_all(Connection& conn);

}  // namespace quorvane_storage::sync_read_op_rows
