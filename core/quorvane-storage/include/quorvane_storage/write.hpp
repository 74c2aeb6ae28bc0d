// The write transaction: several storage writes that land together or not at
// all, under the database's write lock taken up front.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <quorvane_support/result.hpp>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

// Rolls back a transaction that is still open when the guard leaves scope
// without being released, so an unwinding fault leaves nothing behind.
class RollbackGuard {
public:
    explicit RollbackGuard(Connection& conn) noexcept : conn_(&conn) {}
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;
    ~RollbackGuard() { rollback_if_open(); }

    // Runs ROLLBACK when the connection is inside a transaction; its outcome
    // is discarded because the caller reports an earlier error.
    void rollback_if_open() noexcept;
    void release() noexcept { conn_ = nullptr; }

private:
    Connection* conn_;
};

namespace detail {

template <class R>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<quorvane_support::Result<T, E>> : std::true_type {};

StorageResult<void> begin_immediate(Connection& conn);
StorageResult<void> commit(Connection& conn);
// The work failed: the transaction is about to be rolled back.
void abandon(Connection& conn) noexcept;

}  // namespace detail

// Runs `work(conn)` inside BEGIN IMMEDIATE ... COMMIT; `convert` turns a
// StorageError of BEGIN or COMMIT into the work's error type. The caller sees
// at most one error: BEGIN's (the work does not run), the work's (everything
// is rolled back) or COMMIT's (the connection is back in autocommit); never
// ROLLBACK's.
template <class Work, class Convert>
auto write(Connection& conn, Work&& work, Convert&& convert) -> std::invoke_result_t<Work, Connection&> {
    using R = std::invoke_result_t<Work, Connection&>;
    static_assert(detail::IsResult<R>::value, "the work must return a quorvane_support::Result");
    using E = typename R::error_type;
    static_assert(std::is_constructible_v<E, std::invoke_result_t<Convert, StorageError>>,
                  "convert must turn a StorageError into the work's error type");

    if (auto begun = detail::begin_immediate(conn); !begun) {
        return quorvane_support::fail(E(std::invoke(convert, std::move(begun).error())));
    }
    RollbackGuard guard(conn);
    R outcome = std::forward<Work>(work)(conn);
    if (!outcome) {
        detail::abandon(conn);
        guard.rollback_if_open();
        return outcome;
    }
    auto committed = detail::commit(conn);
    guard.rollback_if_open();  // a COMMIT that did not complete leaves it open
    if (!committed) return quorvane_support::fail(E(std::invoke(convert, std::move(committed).error())));
    return outcome;
}

// The same with E constructible from StorageError, which converts itself.
template <class Work>
auto write(Connection& conn, Work&& work) -> std::invoke_result_t<Work, Connection&> {
    using E = typename std::invoke_result_t<Work, Connection&>::error_type;
    static_assert(std::is_constructible_v<E, StorageError>,
                  "the work's error type must be constructible from a StorageError");
    return write(conn, std::forward<Work>(work), [](StorageError e) { return E(std::move(e)); });
}

}  // namespace quorvane_storage
