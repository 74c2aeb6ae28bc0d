/*
 * Opens a second, read-only handle on the write-ahead log of a connection's main database, through
 * the same VFS, so that sync can work on the log without the connection's own handle. open gives
 * an empty optional when there is no named database file or no log to be found, and an error when
 * opening fails.
 */
#include "quorvane_storage/log_apart.hpp"

#include <sqlite3.h>

#include "file_sync.hpp"

namespace quorvane_storage {

struct LogApart::Opened {
    sqlite3_file* file = nullptr;  // the file system's own size, from sqlite3_malloc

    // SQLite requires xClose whenever pMethods is set, even after a failed xOpen; a null pMethods
    // means there is nothing to close, only memory to free.
    ~Opened() {
        if (file == nullptr) return;
        if (file->pMethods != nullptr) file->pMethods->xClose(file);
        sqlite3_free(file);
    }
};

StorageResult<std::optional<LogApart>> LogApart::open(Connection& conn) {
    const sqlite3_filename main = sqlite3_db_filename(conn.handle(), "main");
    if (main == nullptr || *main == '\0') return std::optional<LogApart>{};
    sqlite3_vfs* vfs = nullptr;
    if (const int rc = sqlite3_file_control(conn.handle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs); rc != SQLITE_OK) {
        return quorvane_support::fail(conn.error(rc));
    }
    const char* log = sqlite3_filename_wal(main);
    int exists = 0;
    if (vfs == nullptr || log == nullptr || vfs->xAccess(vfs, log, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK ||
        exists == 0) {
        return std::optional<LogApart>{};
    }
    auto opened = std::make_unique<Opened>();
    opened->file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
    if (opened->file == nullptr) return quorvane_support::fail(StorageError::sqlite(SQLITE_NOMEM, "log opened apart"));
    // sqlite3_malloc leaves memory uninitialised, and the destructor reads this pointer if xOpen
    // fails before setting it.
    opened->file->pMethods = nullptr;
    int out = 0;
    const int rc = vfs->xOpen(vfs, log, opened->file, SQLITE_OPEN_READONLY | SQLITE_OPEN_WAL, &out);
    if (rc != SQLITE_OK) return quorvane_support::fail(StorageError::sqlite(rc, "log opened apart"));
    return std::optional<LogApart>(LogApart(std::move(opened)));
}

LogApart::LogApart(std::unique_ptr<Opened> opened) noexcept : opened_(std::move(opened)) {}
LogApart::LogApart(LogApart&& other) noexcept = default;
LogApart::~LogApart() = default;

// Must not be called on a moved-from object, whose opened_ is null.
StorageResult<void> LogApart::sync() {
    return file_sync::sync(opened_->file, "log sync apart");
}

}  // namespace quorvane_storage
