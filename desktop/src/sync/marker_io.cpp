/*
 * Reads, replaces, removes and sets aside small files, answering failures as error codes that
 * `failed` can turn into the bridge's sync error. A missing file is an ordinary answer to `read`
 * and `remove`, not a failure. `keep_damaged` ends in `remove`, so the damaged name goes with the
 * same folder flush as any other removal.
 */
#include "sync/marker_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "durable/durable.hpp"
#include "quorvane_support/faults.hpp"

namespace quorvane::sync::marker {

namespace fs = std::filesystem;

namespace {
std::error_code marker_errno() { return {errno, std::generic_category()}; }
}  // namespace

fs::path beside(const fs::path& notebook, std::string_view name) {
    return notebook.parent_path() / fs::path(std::string(name));
}

quorvane_support::Result<std::optional<std::string>, std::error_code> read(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only absence answers none; another failure, such as a refused permission, stays an error
        // so that callers can tell the two apart.
        if (errno == ENOENT) return std::optional<std::string>();
        return quorvane_support::fail(marker_errno());
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before `close`, which may overwrite errno.
            auto failure = marker_errno();
            ::close(fd);
            return quorvane_support::fail(failure);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

quorvane_support::Result<void, std::error_code> write(const fs::path& path, std::string_view bytes) {
    return durable::replace_whole(path, bytes);
}

quorvane_support::Result<void, std::error_code> remove(const fs::path& path) {
    if (auto e = quorvane_support::faults::point_error("marker.unlink")) return quorvane_support::fail(e);
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {};
        return quorvane_support::fail(marker_errno());
    }
    // The removal is sure to outlast a power cut only once the folder itself is flushed.
    return durable::flush_folder(path.parent_path());
}

quorvane_support::Result<fs::path, std::error_code> keep_damaged(const fs::path& path) {
    for (unsigned n = 0;; ++n) {
        fs::path kept = path;
        kept += ".damaged-" + std::to_string(n);
        std::error_code ec;
        // `symlink_status` does not follow links, so a dangling link also counts as a taken name.
        if (fs::symlink_status(kept, ec).type() != fs::file_type::not_found) {
            if (ec && ec != std::errc::no_such_file_or_directory) return quorvane_support::fail(ec);
            // Names from 0 to 9999 are tried; with 9999 taken too, the answer is `file_exists`.
            if (n == 9999) return quorvane_support::fail(std::make_error_code(std::errc::file_exists));
            continue;
        }
        // A hard link claims the free name without replacing what might
        // have taken it meanwhile; then the damaged name goes.
        if (auto e = quorvane_support::faults::point_error("marker.keep_damaged"))
            return quorvane_support::fail(e);
        if (::link(path.c_str(), kept.c_str()) != 0) {
            // The name was taken after the check above, so the next number is tried.
            if (errno == EEXIST) continue;
            return quorvane_support::fail(marker_errno());
        }
        // Only after the link exists, so the content has a name at every moment.
        if (auto removed = marker::remove(path); !removed) return quorvane_support::fail(removed.error());
        return kept;
    }
}

error::BridgeError failed(std::string_view step, std::string_view cause) {
    std::string text(step);
    text += ": ";
    text += cause;
    return error::BridgeError::sync(std::move(text));
}

error::BridgeError failed(std::string_view step, const std::error_code& cause) {
    return failed(step, cause.message());
}

}  // namespace quorvane::sync::marker
