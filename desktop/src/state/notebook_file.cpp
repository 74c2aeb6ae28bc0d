/*
 * Inspects the notebook and the files beside it with plain system calls, without a SQLite
 * connection. NotebookState::open asks unwritable first, then kept_after_unclean_end, which has to
 * run before a connection opens, since SQLite may fold or reset the log. What one run learns
 * reaches the next through two sidecar files: a copied log or mark_damaged leaves one, clean_quit
 * removes both, and while either is there a launch counts as following an unclean end.
 */
#include "state/notebook_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "state/connections.hpp"

namespace quorvane::state::notebook_file {

namespace {

bool holds_anything(const std::filesystem::path& path) {
    struct stat st{};
    // lstat does not follow links, so a symbolic link, a folder, an empty file and a failed query
    // all answer false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool present(const std::filesystem::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    // A bare name such as "a.db" has an empty parent path, which names no folder to a system call.
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Why this process may not write at `path` (its effective user and
// groups): EACCES, EPERM or EROFS; 0 when it may, or when asking failed.
int write_refused(const std::filesystem::path& path) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    // Other errors, ENOENT among them, say nothing about write rights and count as no refusal.
    return errno == EACCES || errno == EPERM || errno == EROFS ? errno : 0;
}

// Copies `from` whole to `to` through its sibling; false when it failed.
bool copy_whole(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ec = {errno, std::generic_category()};
        return false;
    }
    auto target = durable::WholeFile::create(to);
    if (!target) {
        ::close(fd);
        ec = target.error();
        return false;
    }
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ec = {errno, std::generic_category()};
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        if (auto appended = target->append({chunk.data(), static_cast<std::size_t>(got)}); !appended) {
            ec = appended.error();
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    if (auto committed = target->commit(); !committed) {
        ec = committed.error();
        return false;
    }
    // The new name is sure to outlast a power loss only once the folder is flushed; if that fails,
    // the copy is reported as failed although it is in place.
    if (auto flushed = durable::flush_folder(folder_of(to)); !flushed) ec = flushed.error();
    return !ec;
}

}  // namespace

std::optional<std::string> unwritable(const std::filesystem::path& path) {
    const auto folder = folder_of(path);
    struct statvfs fs{};
    // A missing file is no refusal, as it is yet to be made; the folder's rights decide then.
    const int file = present(path) ? write_refused(path) : 0;
    // The log and its index are made beside the file.
    const int beside = write_refused(folder);
    if ((::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) || file == EROFS || beside == EROFS)
        return "the notebook's disk is read-only, so nothing can be saved to it";
    if (file != 0) return "the notebook file can't be written (permission denied)";
    if (beside != 0) return "the notebook's folder can't be written (permission denied)";
    return std::nullopt;
}

bool never_begun(const std::filesystem::path& path) {
    struct statx st{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME,
                &st) != 0)
        return false;
    // Without STATX_BTIME in the answered mask the birth time was not filled in, and comparing it
    // would prove nothing.
    if (!S_ISREG(st.stx_mode) || st.stx_size != 0 || (st.stx_mask & STATX_BTIME) == 0) return false;
    if (holds_anything(sidecar(path, "-wal")) || holds_anything(sidecar(path, "-journal"))) return false;
    return st.stx_btime.tv_sec == st.stx_mtime.tv_sec && st.stx_btime.tv_nsec == st.stx_mtime.tv_nsec;
}

bool kept_after_unclean_end(const std::filesystem::path& path) {
    const auto log = sidecar(path, "-wal");
    const auto kept = sidecar(path, "-wal-kept");
    // Presence is enough here: mark_damaged leaves an empty file, which holds_anything would miss.
    bool unclean = present(kept) || present(sidecar(path, "-damaged"));
    if (!holds_anything(log)) return unclean;
    // A failed copy still answers true below, so the pages are checked either way.
    if (std::error_code ec; !copy_whole(log, kept, ec)) {
        diag::warn("notebook", "log_copy_failed", {{"error", diag::Value::error(ec.message())}});
    }
    return true;
}

void mark_damaged(const std::filesystem::path& path) {
    const auto mark = sidecar(path, "-damaged");
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        diag::warn("notebook", "damage_mark_wasnt_left",
                   {{"error", diag::Value::error(std::error_code(errno, std::generic_category()).message())}});
        return;
    }
    ::close(fd);
    (void)durable::flush_folder(folder_of(path));
}

void clean_quit(const std::filesystem::path& path) {
    bool removed = false;
    // The |= evaluates its right side each time, so the second file is unlinked even when the
    // first one was.
    for (const char* suffix : {"-wal-kept", "-damaged"}) removed |= ::unlink(sidecar(path, suffix).c_str()) == 0;
    if (removed) (void)durable::flush_folder(folder_of(path));
}

}  // namespace quorvane::state::notebook_file
