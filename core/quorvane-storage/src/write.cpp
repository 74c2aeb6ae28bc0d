#include "quorvane_storage/write.hpp"

namespace quorvane_storage {

void RollbackGuard::rollback_if_open() noexcept {
    if (conn_ == nullptr || conn_->is_autocommit()) return;
    auto ignored = conn_->execute_batch("ROLLBACK");
    (void)ignored;
}

namespace detail {

StorageResult<void> begin_immediate(Connection& conn) { return conn.execute_batch("BEGIN IMMEDIATE"); }

StorageResult<void> commit(Connection& conn) { return conn.execute_batch("COMMIT"); }

}  // namespace detail

}  // namespace quorvane_storage
