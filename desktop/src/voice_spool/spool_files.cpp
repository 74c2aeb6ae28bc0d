/*
 * Wraps the POSIX file calls the spool relies on. The readers and measures reduce a failure to an
 * empty optional, so a caller can't tell a missing file from an unreadable one, while make_folder
 * and delete_file hand back the cause. Paths are used as given: an id has to be checked before
 * file_of joins it to a folder.
 */
#include "voice_spool/spool_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "voice_spool/take_file.hpp"

namespace quorvane::voice_spool::files {

namespace fs = std::filesystem;
using quorvane_support::fail;

fs::path file_of(const fs::path& folder, std::string_view id, std::string_view ext) {
    std::string name(id);
    name += ext;
    return folder / name;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::optional<std::string> read_whole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Owns the descriptor from here on, so each return below closes it.
    TakeFile closer(fd);
    struct stat st {};
    // Opening a folder read-only succeeds, so the type has to be checked on the open descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

quorvane_support::Result<void, IoError> make_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    // Saved at once, because the calls below may overwrite errno.
    const int err = errno;
    if (err == EEXIST) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) return {};
        return fail(IoError{std::make_error_code(std::errc::not_a_directory),
                            folder.string() + " is not a folder: " +
                                std::error_code(err, std::generic_category()).message()});
    }
    // The parents are made first, then the folder is tried again. The recursion climbs one level
    // at a time and stops at a root or at a relative name with no parent.
    if (err == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
        QV_TRY_VOID(make_folder(folder.parent_path()));
        return make_folder(folder);
    }
    return fail(io_error(std::error_code(err, std::generic_category())));
}

quorvane_support::Result<void, IoError> delete_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(io_error(std::error_code(errno, std::generic_category())));
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> modified_ms(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                            st.st_mtim.tv_nsec / 1'000'000;
    // Zero or earlier counts as unusable, which lets recover fall back to the current time.
    if (ms <= 0) return std::nullopt;
    return ms;
}

}  // namespace quorvane::voice_spool::files
