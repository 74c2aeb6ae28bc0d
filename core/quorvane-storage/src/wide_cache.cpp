/*
 * Raises a connection's page cache to kWideCacheKib for the object's lifetime and puts the former
 * size back on destruction.
 */
#include "quorvane_storage/wide_cache.hpp"

#include "bulk_rows.hpp"

namespace quorvane_storage {

StorageResult<WideCache> WideCache::open(Connection& conn) {
    const std::int64_t own = QV_TRY(repository::detail::cache_size(conn));
    // SQLite reports sizes in KiB as negative numbers and sizes in pages as positive ones. Page
    // counts and caches already wide enough are left alone.
    if (own >= 0 || -own >= repository::detail::kWideCacheKib) return WideCache(conn, std::nullopt);
    QV_TRY_VOID(repository::detail::set_cache_size(conn, -repository::detail::kWideCacheKib));
    return WideCache(conn, own);
}

// Clearing the source leaves one object to restore the size.
WideCache::WideCache(WideCache&& other) noexcept : conn_(other.conn_), own_(other.own_) { other.own_.reset(); }

WideCache::~WideCache() {
    if (own_) (void)repository::detail::set_cache_size(*conn_, *own_);
}

}  // namespace quorvane_storage
