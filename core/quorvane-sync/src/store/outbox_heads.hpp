// The waiting ops read by their heads alone: which record each touches, of
// which doc type, at which stamp, and whether it deletes, without reading
// out or decoding the values they carry. For the reads that look over the
// whole queue (the backup status, the admission's history, the merge's
// settings), whose memory must not grow with the notes' texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "op_head.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::store::outbox {

// Rows read a statement at a time.
inline constexpr std::int64_t kHeadsPerPage = 512;

// Every waiting op's head handed to `each` in queue order, read a page at a
// time. A head that does not decode ends the read with Codec (a body that
// `pending` would refuse only in its writes passes here).
quorvane_support::Result<void, SyncError> each_head(quorvane_storage::Connection& conn,
                                                    const std::function<void(const OpHead&)>& each);

// The heads of the waiting ops that edit a category, in queue order, read
// from the list kept beside the queue; every waiting op's head when the
// file keeps no list (`each` then picks). Fails as `each_head` does.
quorvane_support::Result<void, SyncError> each_category_edit_head(quorvane_storage::Connection& conn,
                                                                  const std::function<void(const OpHead&)>& each);

// Whether an op with this stamp waits.
quorvane_support::Result<bool, SyncError> waits(quorvane_storage::Connection& conn, const Stamp& stamp);

}  // namespace quorvane_sync::store::outbox
