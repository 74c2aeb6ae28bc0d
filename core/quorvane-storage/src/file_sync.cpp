/*
 * Syncs a file through the methods SQLite opened it with. sync_held asks the connection for the
 * file, passes it to sync, and notes a failure with disk_faults before returning it.
 */
#include "file_sync.hpp"

#include <sqlite3.h>

#include "quorvane_storage/disk_faults.hpp"

namespace quorvane_storage::file_sync {

StorageResult<void> sync(sqlite3_file* file, const char* what) {
    const int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) return quorvane_support::fail(StorageError::sqlite(rc, what));
    return {};
}

StorageResult<void> sync_held(Connection& conn, int pointer, const char* what) {
    sqlite3_file* file = nullptr;
    const int found = sqlite3_file_control(conn.handle(), "main", pointer, &file);
    if (found != SQLITE_OK) return quorvane_support::fail(conn.error(found));
    // A file without methods is not open, and calling xSync through it would dereference null.
    if (file == nullptr || file->pMethods == nullptr) return {};
    auto synced = sync(file, what);
    if (!synced) disk_faults::note(conn.handle(), synced.error().sqlite_code());
    return synced;
}

}  // namespace quorvane_storage::file_sync
