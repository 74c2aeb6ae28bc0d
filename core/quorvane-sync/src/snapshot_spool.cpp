#include "quorvane_sync/snapshot_spool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvane_sync::snapshot {

namespace {

using quorvane_support::fail;

// SQLite's code for a failed disk read or write: the spool is storage too.
constexpr int kIoError = 10;

SyncError spool_failed(const char* what) {
    return SyncError(SyncError::Sql{quorvane_storage::StorageError::sqlite(
        kIoError, std::string("the snapshot's scratch file: ") + what + ": " + std::strerror(errno))});
}

bool seek(std::FILE* file, std::uint64_t at) { return ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0; }

}  // namespace

quorvane_support::Result<Spool, SyncError> Spool::open() {
    Spool out;
    out.file_.reset(std::tmpfile());
    if (!out.file_) return fail(spool_failed("cannot be made"));
    return out;
}

quorvane_support::Result<void, SyncError> Spool::append(std::span<const std::uint8_t> bytes) {
    QV_TRY_VOID(write_at(size_, bytes));
    return {};
}

quorvane_support::Result<void, SyncError> Spool::write_at(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    if (at > size_) return fail(spool_failed("a write past its end"));
    if (!seek(file_.get(), at) || std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
        return fail(spool_failed("a write failed"));
    }
    size_ = std::max<std::uint64_t>(size_, at + bytes.size());
    return {};
}

quorvane_support::Result<void, SyncError> Spool::read(std::uint64_t at, std::uint64_t length,
                                                      std::vector<std::uint8_t>& into) const {
    if (at > size_ || length > size_ - at) return fail(spool_failed("a read past its end"));
    into.resize(length);
    if (std::fflush(file_.get()) != 0 || !seek(file_.get(), at) ||
        std::fread(into.data(), 1, length, file_.get()) != length) {
        return fail(spool_failed("a read failed"));
    }
    return {};
}

}  // namespace quorvane_sync::snapshot
