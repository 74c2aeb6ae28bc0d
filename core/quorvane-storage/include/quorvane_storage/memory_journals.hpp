// A write whose statements each change many pages (a page of pulled ops
// writes its notes a few dozen rows a statement, each row through the
// full-text triggers) has SQLite keep those pages' old contents in a
// statement journal, which it spills to a temporary file past 64 KiB and
// keeps writing there for the rest of the transaction. While this lives the
// connection keeps its temporary storage in memory, so those journals never
// reach a file. Temporary tables and sorts are kept in memory too: open it
// only around writes whose statements are bounded.
//
// Opened outside a transaction. A connection inside one, already keeping its
// temporary storage in memory, or holding temporary tables, triggers or
// views (changing the setting would drop them) is left as it is.
#pragma once

#include <cstdint>
#include <optional>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

class MemoryJournals {
public:
    static StorageResult<MemoryJournals> open(Connection& conn);

    MemoryJournals(MemoryJournals&& other) noexcept;
    MemoryJournals& operator=(MemoryJournals&&) = delete;
    // The connection's own setting back.
    ~MemoryJournals();

    // Whether the setting was changed (and is put back at the end).
    bool changed() const noexcept { return own_.has_value(); }

private:
    MemoryJournals(Connection& conn, std::optional<std::int64_t> own) noexcept : conn_(&conn), own_(own) {}

    Connection* conn_;
    std::optional<std::int64_t> own_;
};

}  // namespace quorvane_storage
