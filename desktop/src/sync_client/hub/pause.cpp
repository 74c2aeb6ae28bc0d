/*
 * Creates, removes and looks for the marker file that pauses sync. Nothing is cached: is_paused
 * asks the file system on every call, so a change by set_paused shows at the next look.
 */
#include "sync_client/hub/pause.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "state/notebook_state.hpp"

namespace quorvane::sync_client {

namespace {

error::BridgeError toggle_failed(int code) {
    return error::BridgeError::sync("could not record the sync toggle: " +
                                    std::error_code(code, std::generic_category()).message());
}

}  // namespace

std::filesystem::path paused_marker_beside(const std::filesystem::path& notebook) {
    return notebook.parent_path() / kPausedMarker;
}

quorvane_support::Result<void, error::BridgeError> set_paused(const std::filesystem::path& notebook, bool paused) {
    const std::filesystem::path marker = paused_marker_beside(notebook);
    if (!paused) {
        // ENOENT means the marker was already gone, so resuming twice succeeds both times.
        if (::unlink(marker.c_str()) == 0 || errno == ENOENT) return {};
        return quorvane_support::fail(toggle_failed(errno));
    }
    // Existence is what counts, so is_paused answers true once this open succeeds. O_NOFOLLOW
    // makes a symbolic link in the marker's place fail the open instead of having its target
    // truncated.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return quorvane_support::fail(toggle_failed(errno));
    const std::size_t size = std::strlen(kPausedText);
    const ssize_t written = ::write(fd, kPausedText, size);
    // Saved before close, which may overwrite errno.
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (written < 0) return quorvane_support::fail(toggle_failed(write_errno));
    // A short write sets no errno, so EIO stands in for it.
    if (static_cast<std::size_t>(written) != size) return quorvane_support::fail(toggle_failed(EIO));
    if (!closed) return quorvane_support::fail(toggle_failed(errno));
    return {};
}

bool is_paused(const std::filesystem::path& notebook) {
    struct stat seen {};
    return ::stat(paused_marker_beside(notebook).c_str(), &seen) == 0;
}

bool is_paused(const state::NotebookState& notebook) { return is_paused(notebook.path()); }

}  // namespace quorvane::sync_client
