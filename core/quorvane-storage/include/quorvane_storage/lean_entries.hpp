// Reading the notebook's entries a window at a time, without their
// embeddings: every entry's id and times up front (small), then the rows of
// one window by id when it is needed, so the texts are never all held.
#pragma once

#include <span>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::lean_entries {

using domain::Timestamp;
using domain::Uuid;

using repository::EntryTimes;

// The id and times of every entry in ascending id order, each row read as
// `repository::all_without_vectors` reads it (a row with a value that does
// not parse fails the read alike) but its text let go once the times are
// taken; `repository::all_times` reads the three columns alone.
StorageResult<std::vector<EntryTimes>> all_times(Connection& conn);

// The entries of those ids that have a row, in no particular order, each
// read as `repository::all_without_vectors` reads it: no embedding, and a
// row with a value that does not parse fails the read.
StorageResult<std::vector<repository::Entry>> fetch_many(Connection& conn, std::span<const Uuid> ids);

}  // namespace quorvane_storage::lean_entries
