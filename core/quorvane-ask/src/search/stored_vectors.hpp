// The notebook's vectors of one model version as a scan table, read once and
// kept with the connection while the file is unchanged: questions in a row
// scan the same table instead of decoding every stored vector again.
#pragma once

#include <memory>
#include <quorvane_storage/sqlite.hpp>
#include <string_view>

#include "quorvane_ask/ask_error.hpp"
#include "quorvane_ask/search/vector.hpp"

namespace quorvane_ask::search {

// The usable vectors of `model_version`, by id ascending. Kept only for a
// read inside a read transaction, for the file version it was made in.
AskResult<std::shared_ptr<const vector::Table>> stored_vectors(quorvane_storage::Connection& conn,
                                                              std::string_view model_version);

}  // namespace quorvane_ask::search
