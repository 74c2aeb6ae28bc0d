// A write of many rows in one transaction with the wide page cache the bulk
// write uses: every page the write reads or changes stays in memory until
// its commit, instead of changed pages being spilled to the journal midway
// and read back. The connection's own size comes back when the scope ends,
// which lets the extra pages go.
#pragma once

#include <cstdint>
#include <optional>

#include "quorvane_storage/error.hpp"
#include "quorvane_storage/sqlite.hpp"

namespace quorvane_storage {

class WideCache {
public:
    // Widens the connection's cache, or leaves it when it is already as wide.
    static StorageResult<WideCache> open(Connection& conn);

    WideCache(WideCache&& other) noexcept;
    WideCache& operator=(WideCache&&) = delete;
    // The connection's own size back.
    ~WideCache();

private:
    WideCache(Connection& conn, std::optional<std::int64_t> own) noexcept : conn_(&conn), own_(own) {}

    Connection* conn_;
    std::optional<std::int64_t> own_;
};

}  // namespace quorvane_storage
