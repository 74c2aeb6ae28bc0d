/*
 * Brackets a write transaction with calls to the vocabulary and the text journal, which follow
 * what it writes. Both are told after BEGIN, before COMMIT and once the outcome is known; abandon
 * reports a transaction that ended without a commit.
 */
#include "quorvane_storage/write.hpp"

#include <sqlite3.h>


#include "quorvane_support/faults.hpp"

#include "text_journal_write.hpp"
#include "vocabulary.hpp"

namespace quorvane_storage {

void RollbackGuard::rollback_if_open() noexcept {
    // Autocommit means no transaction is open, so a ROLLBACK would only fail.
    if (conn_ == nullptr || conn_->is_autocommit()) return;
    auto ignored = conn_->execute_batch("ROLLBACK");
    (void)ignored;
}

namespace detail {

StorageResult<void> begin_immediate(Connection& conn) {
    QV_TRY_VOID(conn.execute_batch("BEGIN IMMEDIATE"));
    vocabulary::write_began(conn);
    text_journal::write_began(conn);
    return {};
}

StorageResult<void> commit(Connection& conn) {
    vocabulary::write_committing(conn);
    text_journal::write_committing(conn);
    // An injected fault takes the place of COMMIT, so the transaction stays open and both
    // followers hear of a failure.
    const std::error_code refused = quorvane_support::faults::point_error("storage.commit");
    auto committed = refused ? StorageResult<void>(quorvane_support::fail(StorageError::sqlite(SQLITE_IOERR, refused.message())))
                             : conn.execute_batch("COMMIT");
    vocabulary::write_ended(conn, committed.has_value());
    text_journal::write_ended(conn, committed.has_value());
    return committed;
}

void abandon(Connection& conn) noexcept {
    vocabulary::write_ended(conn, false);
    text_journal::write_ended(conn, false);
}

}  // namespace detail

}  // namespace quorvane_storage
