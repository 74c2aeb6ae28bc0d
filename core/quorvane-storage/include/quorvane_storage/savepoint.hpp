// A named savepoint around a body of statements, so that the body nests
// inside whatever transaction the caller has open (or none): SAVEPOINT, the
// body, then RELEASE on success, or ROLLBACK TO and RELEASE on failure. An
// error of the rollback itself is dropped; the body's failure is returned.
//
// The name is written into the SQL as it is: callers pass fixed names only.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

// `body()` answers a Result whose error holds a StorageError.
template <class Body>
auto in_savepoint(Connection& conn, std::string_view name, Body&& body) -> std::invoke_result_t<Body> {
    using Outcome = std::invoke_result_t<Body>;
    using Error = typename Outcome::error_type;
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (auto opened = conn.execute("SAVEPOINT " + quoted); !opened) {
        return quorvane_support::fail(Error(std::move(opened).error()));
    }
    Outcome outcome = std::forward<Body>(body)();
    if (!outcome) {
        (void)conn.execute("ROLLBACK TO " + quoted);
        (void)conn.execute("RELEASE " + quoted);
        return outcome;
    }
    if (auto released = conn.execute("RELEASE " + quoted); !released) {
        (void)conn.execute("ROLLBACK TO " + quoted);
        (void)conn.execute("RELEASE " + quoted);
        return quorvane_support::fail(Error(std::move(released).error()));
    }
    return outcome;
}

}  // namespace quorvane_storage
