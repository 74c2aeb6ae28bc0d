#include "quorvane_storage/deferred_log_sync.hpp"

#include <sqlite3.h>

#include <string>

#include "quorvane_storage/setup.hpp"

namespace quorvane_storage {

namespace {

// PRAGMA synchronous's answers.
constexpr std::int64_t kNormal = 1;
constexpr std::int64_t kFull = 2;

StorageResult<std::int64_t> synchronous(Connection& conn) {
    auto stmt = QV_TRY(Statement::prepare(conn, "PRAGMA synchronous"));
    if (!QV_TRY(stmt.step())) return quorvane_support::fail(StorageError(NoRows{}));
    return QV_TRY(stmt.row().integer(0));
}

}  // namespace

StorageResult<DeferredLogSync> DeferredLogSync::open(Connection& conn) {
    if (!conn.is_autocommit()) return DeferredLogSync(conn, std::nullopt);
    const std::int64_t own = QV_TRY(synchronous(conn));
    if (own < kFull) return DeferredLogSync(conn, std::nullopt);
    if (QV_TRY(setup::journal_mode(conn)) != setup::JournalMode::WriteAhead)
        return DeferredLogSync(conn, std::nullopt);
    QV_TRY_VOID(conn.execute_batch("PRAGMA synchronous = " + std::to_string(kNormal)));
    return DeferredLogSync(conn, own);
}

DeferredLogSync::DeferredLogSync(DeferredLogSync&& other) noexcept
    : conn_(other.conn_), own_(other.own_) {
    other.own_.reset();
}

DeferredLogSync::~DeferredLogSync() {
    if (!own_) return;
    // Refused only inside a transaction, which the scope's write has ended.
    (void)conn_->execute_batch("PRAGMA synchronous = " + std::to_string(*own_));
}

StorageResult<void> DeferredLogSync::sync_now() {
    if (!own_) return {};
    if (!conn_->is_autocommit())
        return quorvane_support::fail(
            StorageError::sqlite(SQLITE_MISUSE, "log sync inside a transaction"));
    return sync_log(*conn_);
}

StorageResult<void> sync_log(Connection& conn) {
    // The log's own file as the connection holds it open: syncing it is the
    // sync a commit at FULL would have ended with.
    sqlite3_file* log = nullptr;
    const int found = sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (found != SQLITE_OK) return quorvane_support::fail(conn.error(found));
    if (log == nullptr || log->pMethods == nullptr)
        return {};  // no log open: nothing committed into one
    const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) return quorvane_support::fail(StorageError::sqlite(rc, "log sync"));
    return {};
}

}  // namespace quorvane_storage
