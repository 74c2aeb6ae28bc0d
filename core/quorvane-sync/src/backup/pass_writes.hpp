// The two small writes of a sync pass, each the body of one write
// transaction the pass opens (quorvane_storage::write):
//
//   after_push_in      once the relay accepted a pushed batch
//   stamp_backed_up_in at the end of a pass that left nothing to push
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/account/session.hpp"
#include "quorvane_sync/hlc.hpp"
#include "quorvane_sync/op.hpp"
#include "quorvane_sync/sync_error.hpp"

namespace quorvane_sync::backup::pass_writes {

// With `delete_head` (the batch held a delete): "pushedDeleteHead" is raised
// to it, the larger value kept; it is the relay log position the push
// answered, never a clock value, since compaction and the last-page check
// compare it with positions. Then the acknowledged stamps leave the outbox
// and the batch's note texts are held at the later of `hint_ms` and the
// stored clock's milliseconds. NotInstalled without a sync state row.
SyncResult<void> after_push_in(quorvane_storage::Connection& conn, std::optional<std::uint64_t> delete_head,
                               std::span<const Stamp> acknowledged, std::uint64_t hint_ms,
                               std::span<const Op> batch);

// Only when no op waits in the outbox: the binding notes the backup at
// `now` (UTC milliseconds) for the signed-in session. With ops waiting,
// NothingWritten.
SyncResult<BackupNote> stamp_backed_up_in(quorvane_storage::Connection& conn, quorvane_storage::domain::Timestamp now,
                                    const Session& session);

}  // namespace quorvane_sync::backup::pass_writes
