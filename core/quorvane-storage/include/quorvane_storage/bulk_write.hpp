// A write of many entries that arrive in batches (an import read from a
// document while it is written), inside the caller's write transaction.
//
// Small writes go the way of `upsert_many`, one statement a batch with the
// full-text index kept by its triggers. Until a write knows which way it
// goes it may hold rows back: a rewriting write the rows that change
// anything, an adding one into a small notebook its first few thousand.
// Once a write is large beside the notebook it is written as a bulk load:
// the index's triggers and the secondary indexes of "entry" are set aside
// for this connection, each row goes in with one prepared statement, and
// the full-text index takes the new rows a large slice at a time (an adding
// write) or is built again from the rows once they are all in (a rewriting
// one); `finish` puts the indexes back exactly as the schema declares them.
// The stored result is the one `upsert` of each row in turn would leave,
// index included.
//
// A bulk write that fails, or is let go without `finish`, leaves the
// transaction fit only for rolling back: then it rolls the transaction back
// itself, so a COMMIT after it fails rather than storing a half-made index.
// So does a write let go while it holds rows back, so that none of them is
// lost to a COMMIT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::repository {

enum class BulkKind {
    // Every row is new: its id is stored neither in the notebook nor by an
    // earlier row of the write (one that is may fail the write).
    Adding,
    // Rows may rewrite stored ones; a row that already holds every value is
    // left alone.
    Rewriting,
};

class BulkWrite {
public:
    // Begins on a connection inside a write transaction.
    static StorageResult<BulkWrite> begin(Connection& conn, BulkKind kind);

    BulkWrite(BulkWrite&&) noexcept;
    BulkWrite& operator=(BulkWrite&&) = delete;
    ~BulkWrite();

    // Writes the rows, in order; in a rewriting write a repeated id ends as
    // its last copy. Rows may be held back until `flush`.
    StorageResult<void> add(std::span<const Entry> rows);
    // Writes every row held back. After it, until the next `add` or
    // `finish`, rows may be read or removed through the storage's own calls
    // (a replace's trash).
    StorageResult<void> flush();
    // Writes what is held back, then completes the full-text and secondary
    // indexes.
    StorageResult<void> finish();

    // Whether the write went the bulk way (for the benchmarks' notes).
    bool bulk() const noexcept;

    struct State;

private:
    explicit BulkWrite(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace quorvane_storage::repository
