// The stored text of every entry, for whatever needs the notebook's own
// words (the spelling suggestion's vocabulary).
#pragma once

#include <string>
#include <vector>

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::entry_texts {

// Every "text" of "entry", in the order SQLite returns the rows; a value that
// is not text fails the whole read.
StorageResult<std::vector<std::string>> every_text(Connection& conn);

}  // namespace quorvane_storage::entry_texts
