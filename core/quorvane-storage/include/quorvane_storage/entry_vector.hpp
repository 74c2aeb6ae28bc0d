// Writing an entry's vector alone, beside the repository's whole-row upsert.
//
// A vector is computed outside every lock, from text read earlier; by the
// time it is written the note may have been edited or moved to the trash.
// This write touches only the three vector columns of a row whose text is
// still the text that was embedded, so it never undoes an edit and never
// brings a trashed note back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage::entry_vector {

// True when the row was written; false when it is gone or its text changed.
// Runs in its own BEGIN IMMEDIATE unless the connection is already inside a
// transaction, which then decides.
StorageResult<bool> write_if_text(Connection& conn, const domain::Uuid& id,
                                  std::string_view embedded_text,
                                  const std::vector<float>& embedding, std::string_view version);

}  // namespace quorvane_storage::entry_vector
