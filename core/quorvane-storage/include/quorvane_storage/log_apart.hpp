// A connection's write-ahead log opened a second time, on its own, through
// the connection's file system: syncing it needs nothing of the connection,
// so one thread may sync it while another goes on using the connection. A
// sync covers every frame written into the log before it, by any connection.
#pragma once

#include <memory>
#include <optional>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

struct sqlite3_file;

namespace quorvane_storage {

class LogApart {
public:
    // None when the connection has no file of its own or no log file exists
    // beside it.
    static StorageResult<std::optional<LogApart>> open(Connection& conn);

    LogApart(LogApart&& other) noexcept;
    LogApart& operator=(LogApart&&) = delete;
    ~LogApart();

    StorageResult<void> sync();

private:
    struct Opened;
    explicit LogApart(std::unique_ptr<Opened> opened) noexcept;

    std::unique_ptr<Opened> opened_;
};

}  // namespace quorvane_storage
