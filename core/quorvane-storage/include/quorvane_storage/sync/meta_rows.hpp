// The statements on "sync_record_meta": one row per synced record (doc code,
// record id) with its creation time, delete stamp and packed register
// versions, and the carried mark compaction reads. Blobs and ids come back
// undecoded; the strict reads give a column of the wrong storage class as
// that column's type error, the lenient ones hand back what is stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::sync_meta_rows {

// "createdMS", "deletedStamp", "versions" of one record.
struct One {
    std::int64_t created = 0;
    std::optional<Bytes> deleted;
    Bytes versions;
};
StorageResult<std::optional<One>> read(Connection& conn, std::int64_t doc, std::string_view record);
// `read` of many records of one doc code, a few dozen ids a statement: `each`
// is handed the id and row of every one that has a row, in no set order.
StorageResult<void> read_many(Connection& conn, std::int64_t doc, std::span<const std::string> records,
                              const std::function<StorageResult<void>(std::string_view, One&&)>& each);

// Whether any row of the doc code is stored.
StorageResult<bool> any_of_doc(Connection& conn, std::int64_t doc);

// One upsert; every save clears the carried mark.
StorageResult<void> save(Connection& conn, std::int64_t doc, std::string_view record, std::int64_t created,
                         const std::optional<Bytes>& deleted, const Bytes& versions);

// One row for `save_many`.
struct Saved {
    std::int64_t doc = 0;
    std::string record;
    std::int64_t created = 0;
    std::optional<Bytes> deleted;
    Bytes versions;
};
// As `save` of each row in turn, a group of rows a statement; a failure may
// leave part of a group written, fit only for rolling back.
StorageResult<void> save_many(Connection& conn, std::span<const Saved> rows);
// As `save_many` of rows whose keys have no row yet, each key once: plain
// inserts, which cost SQLite less than the upsert; a key already stored
// fails the write.
StorageResult<void> add_many(Connection& conn, std::span<const Saved> rows);

// Every row, ordered by "recordID" then "docType".
struct Full {
    std::int64_t doc = 0;
    std::string record;
    std::int64_t created = 0;
    std::optional<Bytes> deleted;
    Bytes versions;
    std::optional<std::int64_t> carried_watermark;
    std::optional<std::int64_t> carried_ms;
    // Where the row lies in the table (its rowid): rows near in it share
    // pages, which rows near in key order seldom do.
    std::int64_t place = 0;
};
StorageResult<std::vector<Full>> all(Connection& conn);
// The same rows in the same order, one at a time: `each` sees every row in
// turn until it answers false. Only the row being handed over is held.
StorageResult<void> each(Connection& conn, const std::function<bool(Full&&)>& each);

// The rows of one doc code, by "recordID"; "createdMS" must be an integer.
struct OfDoc {
    Value record;
    std::int64_t created = 0;
    Value deleted;
    Value versions;
};
StorageResult<std::vector<OfDoc>> of_doc(Connection& conn, std::int64_t doc);

// "recordID" and "versions" of every row of one doc code.
struct Versions {
    Value record;
    Value versions;
};
StorageResult<std::vector<Versions>> versions_of_doc(Connection& conn, std::int64_t doc);

// "docType", "recordID", "deletedStamp" of the rows of the two doc codes that
// have a delete stamp, in the order read.
struct Tombstone {
    Value doc;
    Value record;
    Value deleted;
};
StorageResult<std::vector<Tombstone>> tombstones(Connection& conn, std::int64_t first_doc, std::int64_t second_doc);

// Marks one record carried at `watermark` and `ms`, unless it has a time
// already; a watermark already there stays.
StorageResult<void> mark_carried(Connection& conn, std::int64_t doc, std::string_view record, std::int64_t watermark,
                                 std::int64_t ms);

StorageResult<std::int64_t> count(Connection& conn);
StorageResult<void> remove(Connection& conn, std::int64_t doc, std::string_view record);
StorageResult<void> clear(Connection& conn);

}  // namespace quorvane_storage::sync_meta_rows
