#include "durable/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane::durable {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

quorvane_support::Result<void, std::error_code> flush(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return quorvane_support::fail(last_error());
    }
    return {};
}

quorvane_support::Result<void, std::error_code> flush_folder(const std::filesystem::path& folder) {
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

quorvane_support::Result<void, std::error_code> rename(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return quorvane_support::fail(last_error());
    return flush_folder(to.parent_path());
}

quorvane_support::Result<void, std::error_code> replace_whole(const std::filesystem::path& path,
                                                              std::string_view bytes) {
    const std::filesystem::path sibling = sibling_of(path);
    // 0600: these files hold the user's state and must not be readable by
    // other accounts, whatever the umask.
    // O_NOFOLLOW: a symlink planted at the sibling is refused, never written through.
    int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return quorvane_support::fail(last_error());
    // A stale sibling from an earlier crash keeps its old mode; tighten it.
    (void)::fchmod(fd, 0600);

    std::error_code failure;
    if (!write_all(fd, bytes)) {
        failure = last_error();
    } else if (auto flushed = flush(fd); !flushed) {
        failure = flushed.error();
    }
    if (::close(fd) != 0 && !failure) failure = last_error();
    if (!failure) {
        auto renamed = durable::rename(sibling, path);
        if (!renamed) failure = renamed.error();
    }
    if (failure) {
        (void)::unlink(sibling.c_str());
        return quorvane_support::fail(failure);
    }
    return {};
}

}  // namespace quorvane::durable
