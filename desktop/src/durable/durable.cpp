/*
 * Replaces files by writing a sibling in full, flushing it and renaming it over the target.
 * WholeFile::create opens the sibling, append gathers bytes, drain writes them out, and commit
 * drains, flushes, closes and renames; replace_whole runs that path for one buffer. The flush must
 * come before the rename, or a power cut could leave the new name on content that never reached
 * the device. A descriptor of -1 in fd_ marks a writer that is finished, failed or moved from.
 */
#include "durable/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "quorvane_support/faults.hpp"

namespace quorvane::durable {
namespace {

// The generic category lets callers compare the answer with std::errc values. Call it straight
// after the failure, before another system call overwrites errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
        // remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

quorvane_support::Result<void, std::error_code> flush(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return quorvane_support::fail(last_error());
    }
    return {};
}

quorvane_support::Result<void, std::error_code> flush_folder(const std::filesystem::path& folder) {
    // A bare name such as "state.json" has an empty parent path, which open would refuse.
    const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
    int fd = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return quorvane_support::fail(last_error());
    auto flushed = flush(fd);
    ::close(fd);
    return flushed;
}

std::filesystem::path sibling_of(const std::filesystem::path& path) {
    std::filesystem::path sibling = path;
    sibling.replace_extension("tmp");
    return sibling;
}

namespace {
std::atomic<FolderFlushFailed> folder_flush_failed{nullptr};
}  // namespace

void tell_folder_flush_failures(FolderFlushFailed told) noexcept { folder_flush_failed.store(told); }

void flush_folder_after_rename(const std::filesystem::path& folder) {
    // An error from this fault point stands in for a failed flush, and the real one is then
    // skipped.
    std::error_code failure = quorvane_support::faults::point_error("durable.renamed");
    if (!failure) {
        if (auto flushed = flush_folder(folder); !flushed) failure = flushed.error();
    }
    if (!failure) return;
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // hook.
    if (const FolderFlushFailed told = folder_flush_failed.load()) told(failure);
}

quorvane_support::Result<void, std::error_code> rename(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    if (auto e = quorvane_support::faults::point_error("durable.rename")) return quorvane_support::fail(e);
    if (::rename(from.c_str(), to.c_str()) != 0) return quorvane_support::fail(last_error());
    flush_folder_after_rename(to.parent_path());
    return {};
}

quorvane_support::Result<void, std::error_code> replace_whole(const std::filesystem::path& path,
                                                              std::string_view bytes) {
    if (auto e = quorvane_support::faults::point_error("durable.replace_whole")) return quorvane_support::fail(e);
    auto file = WholeFile::create(path);
    if (!file) return quorvane_support::fail(file.error());
    if (auto appended = file->append(bytes); !appended) return appended;
    return file->commit();
}

namespace {

// Pieces are gathered to this size before one write, and every this many
// bytes written the device is asked to start writing them back, so that the
// final flush of a large file waits for the tail rather than for all of it.
constexpr std::size_t kWriteChunk = 1u << 20;
constexpr std::uint64_t kWritebackStep = 8u << 20;

}  // namespace

quorvane_support::Result<WholeFile, std::error_code> WholeFile::create(const std::filesystem::path& target) {
    std::filesystem::path sibling = sibling_of(target);
    // 0600: these files hold the user's state and must not be readable by
    // other accounts, whatever the umask. A link planted in the sibling's
    // place is refused, never followed: its target is neither truncated nor
    // chmodded.
    int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return quorvane_support::fail(last_error());
    // A stale sibling from an earlier crash keeps its old mode; tighten it.
    (void)::fchmod(fd, 0600);
    return WholeFile(target, std::move(sibling), fd);
}

WholeFile::WholeFile(std::filesystem::path target, std::filesystem::path sibling, int fd)
    : target_(std::move(target)), sibling_(std::move(sibling)), fd_(fd) {}

// The source's descriptor becomes -1; otherwise its destructor would close the file and remove the
// sibling the new owner is still writing.
WholeFile::WholeFile(WholeFile&& other) noexcept
    : target_(std::move(other.target_)),
      sibling_(std::move(other.sibling_)),
      fd_(std::exchange(other.fd_, -1)),
      pending_(std::move(other.pending_)),
      written_(other.written_),
      handed_to_device_(other.handed_to_device_) {}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
    if (this != &other) {
        // This object's own unfinished sibling must go before its path is overwritten; the self
        // check above keeps that from destroying the very file being moved.
        abandon();
        target_ = std::move(other.target_);
        sibling_ = std::move(other.sibling_);
        fd_ = std::exchange(other.fd_, -1);
        pending_ = std::move(other.pending_);
        written_ = other.written_;
        handed_to_device_ = other.handed_to_device_;
    }
    return *this;
}

WholeFile::~WholeFile() { abandon(); }

void WholeFile::abandon() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    (void)::unlink(sibling_.c_str());
}

quorvane_support::Result<void, std::error_code> WholeFile::drain() {
    if (!write_all(fd_, pending_)) {
        // Taken before abandon, whose close and unlink may change errno.
        auto failure = last_error();
        abandon();
        return quorvane_support::fail(failure);
    }
    written_ += pending_.size();
    pending_.clear();
    if (written_ - handed_to_device_ >= kWritebackStep) {
        // Only a hint: a file system that cannot start write-back early is
        // flushed whole by the commit.
        (void)::sync_file_range(fd_, static_cast<off_t>(handed_to_device_),
                                static_cast<off_t>(written_ - handed_to_device_), SYNC_FILE_RANGE_WRITE);
        handed_to_device_ = written_;
    }
    return {};
}

quorvane_support::Result<void, std::error_code> WholeFile::append(std::string_view bytes) {
    if (fd_ < 0) return quorvane_support::fail(std::make_error_code(std::errc::bad_file_descriptor));
    // Two pieces of 600 KiB show the gathering: the first stays in memory, the second brings 1200
    // KiB, past the 1 MiB chunk, and both go out in one drain. A write error may therefore surface
    // in a later append or in commit.
    pending_.append(bytes);
    if (pending_.size() >= kWriteChunk) return drain();
    return {};
}

quorvane_support::Result<void, std::error_code> WholeFile::commit() {
    if (fd_ < 0) return quorvane_support::fail(std::make_error_code(std::errc::bad_file_descriptor));
    if (auto drained = drain(); !drained) return drained;
    std::error_code failure = quorvane_support::faults::point_error("durable.commit");
    if (auto flushed = flush(fd_); !flushed) failure = flushed.error();
    // The file is closed whatever came before, but an error from close does not replace an earlier
    // failure.
    if (::close(fd_) != 0 && !failure) failure = last_error();
    // From here the destructor does nothing, so the failure path below must remove the sibling
    // itself.
    fd_ = -1;
    if (!failure) {
        // The qualifier is needed: path arguments would also bring in std::filesystem::rename, and
        // the plain call would be ambiguous.
        auto renamed = durable::rename(sibling_, target_);
        if (!renamed) failure = renamed.error();
    }
    if (failure) {
        (void)::unlink(sibling_.c_str());
        return quorvane_support::fail(failure);
    }
    return {};
}

}  // namespace quorvane::durable
