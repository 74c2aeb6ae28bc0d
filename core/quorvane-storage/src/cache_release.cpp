/*
 * Asks SQLite to free the connection's spare cache memory, skipping a null handle.
 */
#include "quorvane_storage/cache_release.hpp"

#include <sqlite3.h>

namespace quorvane_storage {

void release_cache(Connection& conn) noexcept {
    if (conn.handle() != nullptr) (void)sqlite3_db_release_memory(conn.handle());
}

}  // namespace quorvane_storage
