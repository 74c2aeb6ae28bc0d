// Reading the whole notebook for an export: categories in display order,
// entries in ascending id order with every field. A row that does not decode
// is passed over and reported, so that one damaged note never holds the
// user's other notes hostage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::export_read {

enum class Table { Category, Entry };

// A row passed over: its table and its "rowid", none when even that does not
// read.
struct Skipped {
    Table table;
    std::optional<std::int64_t> rowid;

    friend bool operator==(const Skipped&, const Skipped&) = default;
};

// Where the rows that decode go, one at a time, so that the notebook is never
// held twice in memory.
struct Visitor {
    std::function<void(categories::Category)> category;
    std::function<void(repository::Entry)> entry;
};

// Hands every category and then every entry that decodes to `visit` and
// answers the rows passed over, in reading order. A failed step (the file,
// not a row) ends the read with its error.
StorageResult<std::vector<Skipped>> read(Connection& conn, const Visitor& visit);

}  // namespace quorvane_storage::export_read
