// Letting go of the pages a connection keeps cached.
#pragma once

#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

// Lets go of the cached pages no statement is using (between statements, all
// of them); later reads read them from the file again.
void release_cache(Connection& conn) noexcept;

}  // namespace quorvane_storage
