// Temporary tables on the writer connection that hold rows and ids for one
// many-row write. A statement that moves them into "entry" fires the
// full-text triggers inside that one statement, so the index flushes its
// pending terms once instead of once per row.
#pragma once

#include <span>
#include <string_view>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::staging {

// The staged entries, in the order they were given ("rowid" order), with the
// columns of "entry".
inline constexpr std::string_view ENTRIES = "temp.\"staged_entry\"";
// The staged ids, one column "id".
inline constexpr std::string_view IDS = "temp.\"staged_id\"";

// Owns a filled staging table; dropping it (on every path) leaves the
// connection's temporary schema as it was.
class Staged {
public:
    Staged(Staged&& other) noexcept;
    Staged& operator=(Staged&&) = delete;
    ~Staged();

private:
    friend StorageResult<Staged> stage_entries(Connection&, std::span<const repository::Entry>);
    friend StorageResult<Staged> stage_ids(Connection&, std::span<const domain::Uuid>);
    Staged(Connection& conn, std::string_view table) noexcept : conn_(&conn), table_(table) {}

    Connection* conn_;
    std::string_view table_;
};

StorageResult<Staged> stage_entries(Connection& conn, std::span<const repository::Entry> entries);
StorageResult<Staged> stage_ids(Connection& conn, std::span<const domain::Uuid> ids);

}  // namespace quorvane_storage::staging
