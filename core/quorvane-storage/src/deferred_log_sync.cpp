#include "quorvane_storage/deferred_log_sync.hpp"

#include <sqlite3.h>

#include <atomic>
#include <string>

#include "file_sync.hpp"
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

std::atomic<std::uint64_t> open_scopes{0};
std::atomic<std::uint64_t> scope_moves{0};

}  // namespace

DeferredScopes deferred_scopes() noexcept {
    // The count first: a scope that ends between the two reads leaves it
    // behind, which only asks for one more sync.
    const std::uint64_t moves = scope_moves.load(std::memory_order_acquire);
    return DeferredScopes{open_scopes.load(std::memory_order_acquire), moves};
}

DeferredLogSync::DeferredLogSync(Connection& conn, std::optional<std::int64_t> own, bool counted) noexcept
    : conn_(&conn), own_(own), counted_(counted) {
    if (!own_ || !counted_) return;
    open_scopes.fetch_add(1, std::memory_order_acq_rel);
    scope_moves.fetch_add(1, std::memory_order_acq_rel);
}

StorageResult<DeferredLogSync> DeferredLogSync::open(Connection& conn) { return opened(conn, true); }

StorageResult<DeferredLogSync> DeferredLogSync::open_uncounted(Connection& conn) { return opened(conn, false); }

StorageResult<DeferredLogSync> DeferredLogSync::opened(Connection& conn, bool counted) {
    if (!conn.is_autocommit()) return DeferredLogSync(conn, std::nullopt, counted);
    const std::int64_t own = QV_TRY(synchronous(conn));
    if (own < kFull) return DeferredLogSync(conn, std::nullopt, counted);
    if (QV_TRY(setup::journal_mode(conn)) != setup::JournalMode::WriteAhead)
        return DeferredLogSync(conn, std::nullopt, counted);
    QV_TRY_VOID(conn.execute_batch("PRAGMA synchronous = " + std::to_string(kNormal)));
    return DeferredLogSync(conn, own, counted);
}

DeferredLogSync::DeferredLogSync(DeferredLogSync&& other) noexcept
    : conn_(other.conn_), own_(other.own_), counted_(other.counted_) {
    other.own_.reset();
}

DeferredLogSync::~DeferredLogSync() {
    if (!own_) return;
    // Refused only inside a transaction, which the scope's write has ended.
    (void)conn_->execute_batch("PRAGMA synchronous = " + std::to_string(*own_));
    if (!counted_) return;
    // The count moves after the setting is back: a sync that reads it
    // unmoved came after this scope's last commit.
    scope_moves.fetch_add(1, std::memory_order_acq_rel);
    open_scopes.fetch_sub(1, std::memory_order_acq_rel);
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
    // sync a commit at FULL would have ended with. No log open: nothing was
    // committed into one.
    return file_sync::sync_held(conn, SQLITE_FCNTL_JOURNAL_POINTER, "log sync");
}

}  // namespace quorvane_storage
