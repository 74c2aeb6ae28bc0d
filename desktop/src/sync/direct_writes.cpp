/*
 * Leaves an empty marker file beside the notebook, whose existence is the whole message, and
 * flushes both the file and its folder so that the marker outlasts a crash.
 */
#include "sync/direct_writes.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quorvane::sync::direct_writes {

using quorvane_support::fail;

std::filesystem::path marker_beside(const std::filesystem::path& notebook) {
    return notebook.parent_path() / kMarker;
}

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }

quorvane_support::Result<void, std::error_code> sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail(last_error());
    const int rc = ::fsync(fd);
    // Taken before close, which may overwrite errno.
    const auto err = last_error();
    ::close(fd);
    if (rc != 0) return fail(err);
    return {};
}
}  // namespace

quorvane_support::Result<void, std::error_code> stamp(const std::filesystem::path& notebook) {
    const auto marker = marker_beside(notebook);
    // O_EXCL makes creation atomic and lets an existing marker show up as EEXIST, which counts as
    // success.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return fail(last_error());
    }
    const int rc = ::fsync(fd);
    const auto err = last_error();
    ::close(fd);
    if (rc != 0) return fail(err);
    auto folder = marker.parent_path();
    // A notebook given as a bare file name has an empty parent path, which open would refuse; "."
    // names the same folder.
    if (folder.empty()) folder = ".";
    return sync_path(folder, O_RDONLY | O_DIRECTORY);
}

void heal_at_door(state::NotebookState&) {}

}  // namespace quorvane::sync::direct_writes
