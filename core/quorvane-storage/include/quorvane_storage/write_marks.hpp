// How far a connection has seen the file written: its own changes and the
// file's version for every other connection's commits. Two equal marks taken
// on one connection mean nothing was written in between.
#pragma once

#include <cstdint>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::write_marks {

struct WriteMark {
    std::int64_t own = 0;     // rows this connection inserted, changed or deleted
    std::int64_t others = 0;  // moves with each commit of another connection
    friend bool operator==(const WriteMark&, const WriteMark&) = default;
};

StorageResult<WriteMark> now(Connection& conn);

}  // namespace quorvane_storage::write_marks
