/*
 * Database writes of a backup pass: after_push_in records what a push achieved, and
 * stamp_backed_up_in notes a completed backup once the outbox is empty.
 */
#include "backup/pass_writes.hpp"

#include <algorithm>
#include <chrono>

#include "quorvane_sync/account/binding.hpp"
#include "quorvane_sync/store/cursor.hpp"
#include "store/held.hpp"
#include "quorvane_sync/store/outbox.hpp"

namespace quorvane_sync::backup::pass_writes {

SyncResult<void> after_push_in(quorvane_storage::Connection& conn, std::optional<std::uint64_t> delete_head,
                               std::span<const Stamp> acknowledged, std::uint64_t hint_ms,
                               std::span<const Op> batch) {
    if (delete_head) QV_TRY_VOID(store::cursor::raise_pushed_delete_head(conn, *delete_head));
    QV_TRY(store::outbox::ack(conn, acknowledged));
    const auto state = QV_TRY(store::cursor::load(conn));
    // The head and the acknowledgements are already written here, so undoing them on this error is
    // up to the caller's transaction.
    if (!state) return quorvane_support::fail(SyncError(SyncError::NotInstalled{}));
    // Uses the later of the hint and the stored clock's physical time: a hint of 1000 with the
    // clock at 1500 gives 1500.
    QV_TRY_VOID(store::held::hold_pushed(conn, batch, std::max(hint_ms, physical_of(state->clock))));
    return {};
}

SyncResult<BackupNote> stamp_backed_up_in(quorvane_storage::Connection& conn, quorvane_storage::domain::Timestamp now,
                                          const Session& session) {
    // Entries still in the outbox have not been backed up, so no backup time is noted.
    if (QV_TRY(store::outbox::len(conn)) != 0) return BackupNote::NothingWritten;
    const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return note_backed_up(conn, now_ms, session);
}

}  // namespace quorvane_sync::backup::pass_writes
