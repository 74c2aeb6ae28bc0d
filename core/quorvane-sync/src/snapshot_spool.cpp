/*
 * Keeps snapshot bytes in a scratch file without a name, so nothing has to be cleaned up by path.
 * The folder comes from the database's own location, and opening tries that folder before the
 * system's temporary one. Writes then grow or patch the spool and reads copy ranges back out, both
 * checked against the tracked size, which marks the end of the valid bytes.
 */
#include "quorvane_sync/snapshot_spool.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "quorvane_storage/sync/machine_row.hpp"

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

// A file in `folder` that never has a name, where its file system can make
// one; a crash then leaves nothing behind.
int nameless_in(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
    (void)folder;
    return -1;
#endif
}

// A file made in `folder` and unlinked at once, so that it has no name.
int unlinked_in(const std::filesystem::path& folder) {
    std::string name = (folder / ".snapshot-spool-XXXXXX").string();
    // mkstemp fills in the X's inside `name` itself, so the unlink below removes the file that was
    // really made. The open descriptor keeps the data reachable until it is closed.
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

std::FILE* unnamed_in(const std::filesystem::path& folder) {
    int fd = nameless_in(folder);
    if (fd < 0) fd = unlinked_in(folder);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    // fdopen takes over the descriptor only on success, so on failure it must be closed here or it
    // leaks.
    if (!file) ::close(fd);
    return file;
}

}  // namespace

quorvane_support::Result<Spool, SyncError> Spool::open(const std::optional<std::filesystem::path>& folder) {
    Spool out;
    if (folder) out.file_.reset(unnamed_in(*folder));
    // Reached with no folder given, and also when the folder could not hold a file, so an
    // unwritable folder alone is not an error.
    if (!out.file_) out.file_.reset(std::tmpfile());
    if (!out.file_) return fail(spool_failed("cannot be made"));
    return out;
}

std::optional<std::filesystem::path> Spool::folder_of(quorvane_storage::Connection& conn) {
    auto file = quorvane_storage::sync_machine_row::main_file(conn);
    // A connection without a main file gives no folder, which open() accepts.
    if (!file) return std::nullopt;
    return std::filesystem::path(*file).parent_path();
}

quorvane_support::Result<void, SyncError> Spool::append(std::span<const std::uint8_t> bytes) {
    QV_TRY_VOID(write_at(size_, bytes));
    return {};
}

quorvane_support::Result<void, SyncError> Spool::write_at(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    // `at` may equal the size, which is how append() works, but a larger one would leave a gap of
    // bytes nobody wrote.
    if (at > size_) return fail(spool_failed("a write past its end"));
    if (!seek(file_.get(), at) || std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
        return fail(spool_failed("a write failed"));
    }
    // Overwriting inside the spool must not shrink it: with size 10, 4 bytes at 2 leave 10, while
    // 4 bytes at 8 make it 12. A failed write returns earlier and leaves the size as it was.
    size_ = std::max<std::uint64_t>(size_, at + bytes.size());
    return {};
}

quorvane_support::Result<void, SyncError> Spool::read(std::uint64_t at, std::uint64_t length,
                                                      std::vector<std::uint8_t>& into) const {
    // Comparing with what is left after `at` avoids the overflow that `at + length` could have.
    // With size 10, a read of 3 at 8 is refused, as 3 > 2.
    if (at > size_ || length > size_ - at) return fail(spool_failed("a read past its end"));
    into.resize(length);
    // The stream is shared with the writes, and C requires a flush or a seek between writing and
    // reading it.
    if (std::fflush(file_.get()) != 0 || !seek(file_.get(), at) ||
        std::fread(into.data(), 1, length, file_.get()) != length) {
        return fail(spool_failed("a read failed"));
    }
    return {};
}

}  // namespace quorvane_sync::snapshot
