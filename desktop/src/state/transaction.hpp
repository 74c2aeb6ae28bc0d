// Transaction guards for the notebook connections. A guard that ends while
// its connection is still inside a transaction rolls it back, so neither an
// error nor an exception can leave a connection half-written for the next
// holder of its lock.
#pragma once

#include <utility>

#include <quorvane_storage/sqlite.hpp>

#include "quorvane_support/result.hpp"

namespace quorvane::state {

class RollbackGuard {
public:
    explicit RollbackGuard(quorvane_storage::Connection& conn) noexcept : conn_(conn) {}
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;
    ~RollbackGuard() {
        if (!conn_.is_autocommit()) (void)conn_.execute_batch("ROLLBACK");
    }

private:
    quorvane_storage::Connection& conn_;
};

// "BEGIN IMMEDIATE", the work, "COMMIT"; after a failure (or an exception)
// "ROLLBACK" while still inside the transaction. `convert` turns a storage
// error of BEGIN or COMMIT into the work's error type.
template <class Work, class Convert>
auto in_one_write(quorvane_storage::Connection& conn, Work&& work, Convert&& convert) -> decltype(work()) {
    if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) {
        return quorvane_support::fail(convert(std::move(begun).error()));
    }
    RollbackGuard guard(conn);
    auto result = work();
    if (!result) return result;
    if (auto committed = conn.execute_batch("COMMIT"); !committed) {
        return quorvane_support::fail(convert(std::move(committed).error()));
    }
    return result;
}

}  // namespace quorvane::state
