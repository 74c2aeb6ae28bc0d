// The many-row write of entries in its two halves: the rows are first copied
// into a temporary table on the connection, then moved into "entry" in one
// statement. A caller holding a large set of rows lets its own copy go in
// between, so the rows are never held twice in memory while they are written.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::staging {
class Staged;
}

namespace quorvane_storage::repository {

// Rows waiting in the connection's temporary table; dropped with the table
// on every path.
class StagedEntries {
public:
    StagedEntries(StagedEntries&&) noexcept;
    StagedEntries& operator=(StagedEntries&&) = delete;
    ~StagedEntries();

    std::size_t size() const noexcept { return count_; }

private:
    friend StorageResult<StagedEntries> stage_upserts(Connection& conn, std::span<const Entry> entries);
    friend StorageResult<void> write_staged(Connection& conn, StagedEntries staged);
    StagedEntries(std::unique_ptr<staging::Staged> staged, std::size_t count) noexcept;

    std::unique_ptr<staging::Staged> staged_;
    std::size_t count_;
};

// The first half of `upsert_many`: nothing in "entry" changes yet.
StorageResult<StagedEntries> stage_upserts(Connection& conn, std::span<const Entry> entries);

// The second half, on the same connection: every staged row as `upsert` of
// each in turn would leave it, a row already holding every value given left
// alone.
StorageResult<void> write_staged(Connection& conn, StagedEntries staged);

// The rows as `upsert_many` leaves them, written straight into "entry" by
// statements of a few dozen rows each rather than through the temporary
// table: for a few hundred rows this is cheaper, as no table is made and
// dropped (which has every prepared statement of the connection prepared
// again). A failure part way leaves the earlier groups written: call it
// inside a write that rolls back on failure.
StorageResult<void> upsert_grouped(Connection& conn, std::span<const Entry> entries);

// Which columns an update in place leaves as the row holds them.
enum class InPlace {
    SameCategory,  // the category and the creation time
    SameCreation,  // the creation time
};

// For each entry whose row already holds its values in the columns `kind`
// names: its other columns written into that row, a few dozen rows a
// statement, so that none of the indexes on the columns left is rewritten,
// and any trashed copy of it forgotten, as `upsert` of it would. Other
// entries (no row, a row that differs there, or a row that holds the entry
// already) are left alone. The ids must differ. Answers the ids of the rows
// written, which then hold what `upsert` of their entries would leave: a
// page of edits that rarely move a note in the notebook's order dirties far
// fewer pages of its indexes.
StorageResult<std::vector<std::string>> update_in_place_grouped(Connection& conn, std::span<const Entry* const> entries,
                                                                InPlace kind);

}  // namespace quorvane_storage::repository
